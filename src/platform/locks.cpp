// LockFile and UnlockFile: exclusive byte-range locks that never wait and
// belong to the handle that took them.
#include <cerrno>

#include "platform/errors.h"
#include "platform/handle_table.h"
#include "platform/ofd_lock.h"
#include "platform/share_mode.h"
#include "platform/win32.h"

namespace platform {

namespace {

std::uint64_t join(DWORD low, DWORD high) {
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

bool overlaps(const LockedRange& range, std::uint64_t offset,
              std::uint64_t length) {
  return offset < range.offset + range.length && range.offset < offset + length;
}

BOOL fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// An empty range, or one that reaches the offsets kept for share modes, is
// refused rather than given a meaning of its own.
bool valid_range(std::uint64_t offset, std::uint64_t length) {
  return length != 0 && offset < kShareModeLockStart &&
         length <= kShareModeLockStart - offset;
}

}  // namespace

// A description that may not be written (a file this process can only
// read) cannot hold an exclusive lock; it takes a shared one instead, which
// still keeps out every exclusive lock of other handles.
BOOL LockFile(HANDLE handle, DWORD offset_low, DWORD offset_high,
              DWORD length_low, DWORD length_high) {
  std::uint64_t offset = join(offset_low, offset_high);
  std::uint64_t length = join(length_low, length_high);
  if (!valid_range(offset, length)) return fail(ERROR_INVALID_PARAMETER);
  std::shared_ptr<OpenFile> file = find_open_file(handle);
  if (file == nullptr) return FALSE;
  if (!(file->access & (GENERIC_READ | GENERIC_WRITE))) {
    return fail(ERROR_ACCESS_DENIED);
  }
  std::lock_guard<std::mutex> guard(file->mutex);
  // The kernel would merge a second lock of the same description into the
  // first; Windows refuses it, and so do we.
  for (const LockedRange& held : file->locks) {
    if (overlaps(held, offset, length)) return fail(ERROR_LOCK_VIOLATION);
  }
  LockKind kind = file->fd_writable ? LockKind::kExclusive : LockKind::kShared;
  int error = ofd_lock(file->fd, kind, offset, length);
  if (error == EAGAIN) return fail(ERROR_LOCK_VIOLATION);
  if (error != 0) return fail(error_from_errno(error));
  file->locks.push_back({offset, length});
  return TRUE;
}

// Only a range locked exactly as given can be unlocked.
BOOL UnlockFile(HANDLE handle, DWORD offset_low, DWORD offset_high,
                DWORD length_low, DWORD length_high) {
  std::uint64_t offset = join(offset_low, offset_high);
  std::uint64_t length = join(length_low, length_high);
  std::shared_ptr<OpenFile> file = find_open_file(handle);
  if (file == nullptr) return FALSE;
  std::lock_guard<std::mutex> guard(file->mutex);
  for (auto held = file->locks.begin(); held != file->locks.end(); ++held) {
    if (held->offset != offset || held->length != length) continue;
    int error = ofd_unlock(file->fd, offset, length);
    if (error != 0) return fail(error_from_errno(error));
    file->locks.erase(held);
    return TRUE;
  }
  return fail(ERROR_NOT_LOCKED);
}

BOOL LockHeldElsewhere(HANDLE handle, DWORD offset_low, DWORD offset_high,
                       DWORD length_low, DWORD length_high) {
  std::uint64_t offset = join(offset_low, offset_high);
  std::uint64_t length = join(length_low, length_high);
  if (!valid_range(offset, length)) return TRUE;
  std::shared_ptr<OpenFile> file = find_open_file(handle);
  if (file == nullptr) return TRUE;
  return ofd_locked_by_other(file->fd, offset, length) ? TRUE : FALSE;
}

BOOL WriteDeniedElsewhere(HANDLE handle) {
  std::shared_ptr<OpenFile> file = find_open_file(handle);
  if (file == nullptr) return TRUE;
  return writing_denied(file->fd) ? TRUE : FALSE;
}

}  // namespace platform
