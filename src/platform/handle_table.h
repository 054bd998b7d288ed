// The process's table of open files. A HANDLE (and an HFILE, which is the
// same number) names one entry; the entry keeps what Windows keeps per
// handle: the file position, the access granted, and the byte-range locks
// taken through it. Each entry owns its own open file description, so the
// kernel's per-description locks belong to exactly one handle.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/win32.h"

namespace platform {

struct LockedRange {
  std::uint64_t offset;
  std::uint64_t length;
};

struct OpenFile {
  OpenFile() = default;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile();

  int fd = -1;
  DWORD access = 0;          // GENERIC_READ and/or GENERIC_WRITE as granted
  bool fd_writable = false;  // the description itself was opened for writing
  bool fd_readable = false;

  std::mutex mutex;  // guards the fields below
  std::int64_t position = 0;
  std::vector<LockedRange> locks;
};

// Enters file into the table; INVALID_HANDLE_VALUE when the table is full.
HANDLE add_open_file(std::shared_ptr<OpenFile> file);

// The entry named by handle, or null with ERROR_INVALID_HANDLE left for
// GetLastError. The entry stays alive while the caller holds it, even if
// another thread closes the handle meanwhile.
std::shared_ptr<OpenFile> find_open_file(HANDLE handle);

// Takes the entry out of the table; false with ERROR_INVALID_HANDLE if the
// handle names none. The descriptor closes when the last holder lets go.
bool remove_open_file(HANDLE handle);

}  // namespace platform
