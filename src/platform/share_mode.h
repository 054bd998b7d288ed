// Share modes held between every open of a file, in this process or any
// other. Each open announces what it does and what it denies by holding
// locks in a reserved range of lock offsets far above any real data or lock
// area; a new open looks there for opens it is incompatible with.
#pragma once

#include <cstdint>

#include "platform/handle_table.h"
#include "platform/win32.h"

namespace platform {

// Lock offsets from here up are reserved for share modes; LockFile refuses
// ranges that reach into them.
constexpr std::uint64_t kShareModeLockStart = 0x7FFFFFFF00000000ull;

// Announces file's access and share mode, or fails with
// ERROR_SHARING_VIOLATION when an existing open of the file is incompatible
// with them. Answers the Windows error number (0 on success).
DWORD register_share_mode(const OpenFile& file, DWORD access, DWORD share);

// Whether some open of the file behind fd (other than fd's own) was made
// without FILE_SHARE_DELETE.
bool deletion_denied(int fd);
// Whether some open of the file behind fd (other than fd's own) was made
// without FILE_SHARE_WRITE. A query that fails answers true.
bool writing_denied(int fd);

}  // namespace platform
