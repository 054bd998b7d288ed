#include "host/names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "host/hosterror.h"
#include "platform/errors.h"
#include "platform/nativepaths.h"

namespace {

// These services answer Windows error numbers, which the host shows as they are.
constexpr int windows(platform::DWORD error) { return static_cast<int>(error); }
constexpr int kNameTooLong = windows(platform::ERROR_FILENAME_EXCED_RANGE);
constexpr int kFileExists = windows(platform::ERROR_FILE_EXISTS);
constexpr int kFileNotFound = windows(platform::ERROR_FILE_NOT_FOUND);
constexpr int kAccessDenied = windows(platform::ERROR_ACCESS_DENIED);
constexpr int kWriteFault = windows(platform::ERROR_WRITE_FAULT);

// Only a dot after the last separator counts: "C:\data.old\orders" has no extension, while
// "orders." has one and is left as it is.
bool has_extension(const std::string& name) {
  std::size_t part = name.find_last_of("\\/:");
  std::size_t start = part == std::string::npos ? 0 : part + 1;
  return name.find('.', start) != std::string::npos;
}

int windows_error(int error) {
  switch (error) {
    case ENOENT: case ENOTDIR: return kFileNotFound;
    case EEXIST: return kFileExists;
    case EACCES: case EPERM: case EBUSY: case EISDIR: return kAccessDenied;
    default: return kWriteFault;
  }
}

bool exists(const std::string& path) {
  struct stat info;
  // lstat does not follow links, so a symbolic link whose target is gone still counts as existing.
  return ::lstat(path.c_str(), &info) == 0;
}

int copy_contents(int from, int to) {
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got < 0) return windows_error(errno);
    if (got == 0) return 0;
    // write may take fewer bytes than asked, so the loop goes on from where it stopped until the
    // whole block is out.
    for (ssize_t done = 0; done < got;) {
      ssize_t put = ::write(to, buffer + done, static_cast<std::size_t>(got - done));
      if (put < 0) return windows_error(errno);
      done += put;
    }
  }
}

int copy_file(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return windows_error(errno);
  // O_EXCL fails if the name has appeared since the caller looked, so the unlink below only
  // concerns a file created here.
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out < 0) {
    int error = windows_error(errno);
    ::close(in);
    return error;
  }
  int error = copy_contents(in, out);
  // The rename fallback deletes the source once this function answers 0, so the data is flushed to
  // disk before that.
  if (error == 0 && ::fsync(out) != 0) error = windows_error(errno);
  ::close(in);
  // Closing can report a late write failure; it counts only if no earlier error is held.
  if (::close(out) != 0 && error == 0) error = windows_error(errno);
  if (error != 0) ::unlink(to.c_str());
  return error;
}

// link then unlink: unlike rename(2) it never replaces an existing target.
int rename_file(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) == 0) {
    if (::unlink(from.c_str()) != 0) return windows_error(errno);
    return 0;
  }
  // Only a link across file systems, or one that is not permitted or supported, goes on to the
  // copy; other failures are final.
  if (errno != EXDEV && errno != EPERM && errno != ENOTSUP) return windows_error(errno);
  if (exists(to)) return kFileExists;
  int error = copy_file(from, to);
  if (error == 0 && ::unlink(from.c_str()) != 0) return windows_error(errno);
  return error;
}

}  // namespace

int _drv_ChkName(const char* name, const char* default_extension, char* completed,
                 std::size_t size) {
  std::string text = name == nullptr ? "" : name;
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return host::to_int(host::HostError::kNoFileName);
  // Spaces are cut at both ends only; those inside the name stay.
  text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  if (!has_extension(text) && default_extension != nullptr) text += default_extension;
  // The terminator needs room too: "orders" completed with ".dat" is 10 characters and takes a
  // size of at least 11. On failure the caller's buffer is not written.
  if (text.size() + 1 > size) return kNameTooLong;
  std::memcpy(completed, text.c_str(), text.size() + 1);
  return 0;
}

int _drv_PathIsDirectory(const char* name) {
  if (name == nullptr || *name == '\0') return 0;
  struct stat info;
  std::string path = platform::native_path(name);
  // stat follows links, so a symbolic link to a directory answers 1; a path that cannot be
  // examined answers 0.
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? 1 : 0;
}

int _drv_CopyOrRenameFile(const char* from, const char* to, int rename) {
  if (from == nullptr || to == nullptr) return kFileNotFound;
  std::string source = platform::native_path(from);
  std::string target = platform::native_path(to);
  if (exists(target)) return kFileExists;
  return rename != 0 ? rename_file(source, target) : copy_file(source, target);
}
