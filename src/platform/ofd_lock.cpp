/*
 * Turns a byte range into a struct flock and hands it to fcntl; locking and unlocking share
 * set_range and differ only in the lock type.
 */
#include "platform/ofd_lock.h"

#include <fcntl.h>

#include <cerrno>

namespace platform {

namespace {

struct flock range_of(short type, std::uint64_t offset, std::uint64_t length) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(offset);
  range.l_len = static_cast<off_t>(length);
  range.l_pid = 0;  // must be 0 for description locks
  return range;
}

int set_range(int fd, short type, std::uint64_t offset, std::uint64_t length) {
  struct flock range = range_of(type, offset, length);
  // Only an interrupted call is repeated. A conflict comes back at once, with EACCES turned into
  // EAGAIN so callers test one value.
  while (::fcntl(fd, F_OFD_SETLK, &range) != 0) {
    if (errno != EINTR) return errno == EACCES ? EAGAIN : errno;
  }
  return 0;
}

}  // namespace

int ofd_lock(int fd, LockKind kind, std::uint64_t offset, std::uint64_t length) {
  return set_range(fd, kind == LockKind::kShared ? F_RDLCK : F_WRLCK, offset,
                   length);
}

int ofd_unlock(int fd, std::uint64_t offset, std::uint64_t length) {
  return set_range(fd, F_UNLCK, offset, length);
}

bool ofd_locked_by_other(int fd, std::uint64_t offset, std::uint64_t length) {
  // A write lock conflicts with shared and exclusive locks alike, so probing with it finds either.
  struct flock range = range_of(F_WRLCK, offset, length);
  if (::fcntl(fd, F_OFD_GETLK, &range) != 0) return true;
  return range.l_type != F_UNLCK;
}

}  // namespace platform
