/*
 * Keeps the last error number of each thread and turns errno values into Windows numbers.
 * error_from_open_errno refines only the missing name, asking the file system about the folder,
 * and leaves the rest to error_from_errno. Neither stores its result; a caller that wants
 * GetLastError to report it must pass it to SetLastError.
 */
#include "platform/errors.h"

#include <sys/stat.h>

#include <cerrno>
#include <ostream>

#include "platform/oserror.h"

namespace platform {

namespace {

// One per thread, so a failure on one thread cannot replace the number another is about to read.
thread_local DWORD last_error = ERROR_SUCCESS;

// The folder of "a.vlr" is ".", of "/a.vlr" it is "/", and of "/d/a.vlr" it is "/d". A failing
// stat of whatever cause answers false.
bool folder_exists(const std::string& native_path) {
  std::string::size_type slash = native_path.find_last_of('/');
  std::string folder;
  if (slash == std::string::npos) {
    folder = ".";
  } else if (slash == 0) {
    folder = "/";
  } else {
    folder = native_path.substr(0, slash);
  }
  struct stat info;
  return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

DWORD GetLastError() { return last_error; }

void SetLastError(DWORD error) { last_error = error; }

DWORD error_from_errno(int posix_error) {
  switch (posix_error) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    case ETXTBSY:
      return ERROR_SHARING_VIOLATION;
    // On Linux EWOULDBLOCK has the same value, so this case covers it too.
    case EAGAIN:
      return ERROR_LOCK_VIOLATION;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case EINVAL:
    case EOVERFLOW:
      return ERROR_INVALID_PARAMETER;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case EBUSY:
      return ERROR_BUSY;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EFBIG:
      return ERROR_FILE_TOO_LARGE;
    case EFAULT:
      return ERROR_NOACCESS;
    case EIO:
      return ERROR_IO_DEVICE;
    case ELOOP:
      return ERROR_CANT_RESOLVE_FILENAME;
    default:
      return ERROR_GEN_FAILURE;
  }
}

DWORD error_from_open_errno(int posix_error, const std::string& native_path) {
  // The errno value arrives as an argument, so the stat made here cannot disturb it.
  if (posix_error == ENOENT && !folder_exists(native_path)) {
    return ERROR_PATH_NOT_FOUND;
  }
  return error_from_errno(posix_error);
}

}  // namespace platform

namespace platform {

std::ostream& operator<<(std::ostream& out, OsError error) {
  return out << "OsError(" << error.number() << ")";
}

}  // namespace platform
