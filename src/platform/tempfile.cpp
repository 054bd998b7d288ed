#include "platform/tempfile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/errors.h"
#include "platform/handle_table.h"
#include "platform/share_mode.h"

namespace platform {

namespace {

constexpr const char* kFallbackFolder = "/tmp";
constexpr const char* kNamePattern = "/vlr-XXXXXX";

std::string temporary_folder() {
  const char* folder = std::getenv("TMPDIR");
  struct stat info;
  std::string path = kFallbackFolder;
  if (folder != nullptr && folder[0] != '\0' && ::stat(folder, &info) == 0 && S_ISDIR(info.st_mode)) {
    path = folder;
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// A file system without unnamed files answers one of these.
bool no_unnamed_files(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

// mkostemp picks the name from a random source and creates the file with
// O_EXCL and mode 0600, so no other user can predict, pre-create or read
// it; the name goes at once, before anything is written.
int named_then_unlinked(const std::string& folder) {
  std::string path = folder + kNamePattern;
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  if (::unlink(path.c_str()) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

int open_unnamed(const std::string& folder) {
#ifdef O_TMPFILE
  // O_EXCL: the file can never be given a name afterwards.
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0 || !no_unnamed_files(errno)) return fd;
#endif
  return named_then_unlinked(folder);
}

}  // namespace

HFILE create_temporary_file() {
  const std::string folder = temporary_folder();
  const int fd = open_unnamed(folder);
  if (fd < 0) {
    SetLastError(error_from_open_errno(errno, folder));
    return HFILE_ERROR;
  }
  auto file = std::make_shared<OpenFile>();
  file->fd = fd;
  file->access = GENERIC_READ | GENERIC_WRITE;
  file->fd_readable = file->fd_writable = true;
  DWORD shared = register_share_mode(*file, file->access, FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (shared != ERROR_SUCCESS) {
    SetLastError(shared);
    return HFILE_ERROR;
  }
  HANDLE handle = add_open_file(std::move(file));
  if (handle == INVALID_HANDLE_VALUE) return HFILE_ERROR;
  return static_cast<HFILE>(handle);
}

std::string open_file_path(HFILE file) {
  std::shared_ptr<OpenFile> open = find_open_file(static_cast<HANDLE>(file));
  if (open == nullptr) return {};
  return "/proc/self/fd/" + std::to_string(open->fd);
}

}  // namespace platform
