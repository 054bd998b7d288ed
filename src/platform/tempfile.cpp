/*
 * Picks a folder, has the system create a uniquely named file in it, and enters the open
 * descriptor into the handle table so that the _l* calls can use it. The share mode is announced
 * before a handle exists, and a step that fails once the file is on disk unlinks it again.
 */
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
  // An unset, empty or dangling TMPDIR, or one naming a plain file, falls through to the fallback.
  if (folder != nullptr && folder[0] != '\0' && ::stat(folder, &info) == 0 &&
      S_ISDIR(info.st_mode)) {
    return folder;
  }
  return kFallbackFolder;
}

}  // namespace

// mkostemp picks the name from a random source and creates the file with
// O_EXCL and mode 0600, so no other user can predict, pre-create or read it.
HFILE create_temporary_file(std::string& name) {
  std::string path = temporary_folder();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // "/var/tmp//" has become "/var/tmp" by now; a lone "/" is kept.
  path += kNamePattern;
  // mkostemp overwrites the six X's in place, so from here on path is the file's real name.
  int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) {
    SetLastError(error_from_open_errno(errno, path));
    return HFILE_ERROR;
  }
  auto file = std::make_shared<OpenFile>();
  file->fd = fd;
  file->access = GENERIC_READ | GENERIC_WRITE;
  file->fd_readable = file->fd_writable = true;
  DWORD shared = register_share_mode(*file, file->access,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (shared != ERROR_SUCCESS) {
    ::unlink(path.c_str());
    SetLastError(shared);
    return HFILE_ERROR;
  }
  HANDLE handle = add_open_file(std::move(file));
  if (handle == INVALID_HANDLE_VALUE) {
    ::unlink(path.c_str());
    return HFILE_ERROR;
  }
  // Assigned last, so a failed call leaves the caller's string as it was.
  name = path;
  return static_cast<HFILE>(handle);
}

}  // namespace platform
