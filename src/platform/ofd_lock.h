// Thin wrappers over Linux open-file-description locks: locks that belong
// to one open file description (one handle here), never wait, and are not
// dropped when some other descriptor of the same file is closed.
#pragma once

#include <cstdint>

namespace platform {

enum class LockKind { kShared, kExclusive };

// 0 on success, else the errno value (EAGAIN when another holds the range).
int ofd_lock(int fd, LockKind kind, std::uint64_t offset, std::uint64_t length);
int ofd_unlock(int fd, std::uint64_t offset, std::uint64_t length);

// Whether another description holds any lock overlapping the range. A
// failed query counts as held, so callers err on the side of refusing.
bool ofd_locked_by_other(int fd, std::uint64_t offset, std::uint64_t length);

}  // namespace platform
