// CreateFileA and the calls on an open file handle.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/errors.h"
#include "platform/fault_hooks.h"
#include "platform/handle_table.h"
#include "platform/nativepaths.h"
#include "platform/share_mode.h"
#include "platform/win32.h"

namespace platform {

namespace {

constexpr mode_t kNewFileMode = 0666;  // narrowed by the umask
// Bounds the loop in open_for, which could otherwise go on for ever: a symbolic link to a missing
// file answers ENOENT to the plain open and EEXIST to the exclusive create in every round.
constexpr int kCreateRaceTries = 16;
// CreateFileA masks the requested access with this, so other bits are dropped silently instead of
// failing the open.
constexpr DWORD kKnownAccess = GENERIC_READ | GENERIC_WRITE;

// Lets a BOOL call record its error and return in one statement; the DWORD and HANDLE calls set
// the error themselves because their failure values differ.
BOOL fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Success is told by fd alone. When the second open in open_description succeeds, error still
// holds the errno of the first one, so it means something only while fd is negative.
struct Opened {
  int fd = -1;
  int error = 0;  // errno of the failed open
  bool readable = false;
  bool writable = false;
};

// The description is opened for reading and writing whenever the file
// allows it, whatever access the caller asked for: exclusive byte-range
// locks need a writable description, and Windows grants them to read-only
// handles too. The access asked for is enforced by the calls themselves.
Opened open_description(const std::string& path, DWORD access, int create) {
  // O_NONBLOCK keeps the open from waiting on a pipe without a peer; CreateFileA clears it again
  // once the file is accepted. O_NOCTTY keeps a terminal from becoming the controlling one.
  const int common = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | create;
  Opened opened;
  opened.fd = ::open(path.c_str(), O_RDWR | common, kNewFileMode);
  if (opened.fd >= 0) {
    opened.readable = opened.writable = true;
    return opened;
  }
  opened.error = errno;
  // These errors can come from asking for both directions at once, so a one-way open may still
  // work. For others, such as ENOENT, a second try is pointless, and open_for relies on seeing
  // that errno unchanged.
  if (opened.error != EACCES && opened.error != EROFS &&
      opened.error != ETXTBSY && opened.error != EISDIR) {
    return opened;
  }
  // With GENERIC_READ on a file of mode 0444, an ordinary user gets EACCES for O_RDWR and then
  // succeeds with O_RDONLY, leaving readable true and writable false.
  int fallback = (access & GENERIC_WRITE) ? O_WRONLY : O_RDONLY;
  opened.fd = ::open(path.c_str(), fallback | common, kNewFileMode);
  if (opened.fd < 0) {
    opened.error = errno;
    return opened;
  }
  opened.readable = fallback == O_RDONLY;
  opened.writable = fallback == O_WRONLY;
  return opened;
}

// Opens or creates as the disposition says; existed tells whether the file
// was there before.
Opened open_for(const std::string& path, DWORD access, DWORD disposition, int links,
                bool& existed) {
  // Stays false for CREATE_NEW even when that fails because the file is there; CreateFileA reads
  // it only after a successful open.
  existed = false;
  if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) {
    Opened opened = open_description(path, access, links);
    existed = opened.fd >= 0;
    return opened;
  }
  if (disposition == CREATE_NEW) {
    return open_description(path, access, links | O_CREAT | O_EXCL);
  }
  Opened opened;
  // O_CREAT without O_EXCL could not tell whether it made the file, so a plain open and an
  // exclusive create take turns. If another process creates the file between the two, the create
  // fails with EEXIST and the next round opens it; if it vanishes again, the round after creates
  // it.
  for (int i = 0; i < kCreateRaceTries; ++i) {
    opened = open_description(path, access, links);
    if (opened.fd >= 0) {
      existed = true;
      return opened;
    }
    if (opened.error != ENOENT) return opened;
    opened = open_description(path, access, links | O_CREAT | O_EXCL);
    if (opened.fd >= 0 || opened.error != EEXIST) return opened;
  }
  return opened;
}

// SetEndOfFile calls this with file.mutex held. CreateFileA calls it without, which works because
// no other thread can reach the file before add_open_file. The file position is left as it is,
// even beyond the new end.
BOOL truncate_to(OpenFile& file, std::int64_t length) {
  if (fault::armed()) fault::before_truncate(file.fd, length);
  if (::ftruncate(file.fd, static_cast<off_t>(length)) != 0) {
    return fail(error_from_errno(errno));
  }
  return TRUE;
}

}  // namespace

HANDLE CreateFileA(const char* name, DWORD access, DWORD share_mode,
                   void* /*security*/, DWORD disposition, DWORD flags,
                   HANDLE /*template_file*/) {
  access &= kKnownAccess;
  if (name == nullptr || name[0] == '\0') {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // Checked before the path is touched, so TRUNCATE_EXISTING without GENERIC_WRITE reports
  // ERROR_INVALID_PARAMETER whether or not the file exists.
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING ||
      (disposition == TRUNCATE_EXISTING && !(access & GENERIC_WRITE))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string path = native_path(name);
  bool existed;
  const int links = (flags & FILE_FLAG_OPEN_REPARSE_POINT) != 0 ? O_NOFOLLOW : 0;
  Opened opened = open_for(path, access, disposition, links, existed);
  if (opened.fd < 0) {
    SetLastError(error_from_open_errno(opened.error, path));
    return INVALID_HANDLE_VALUE;
  }
  // From here on the OpenFile owns the descriptor, so the early returns below need no close of
  // their own.
  auto file = std::make_shared<OpenFile>();
  file->fd = opened.fd;
  file->access = access;
  file->fd_readable = opened.readable;
  file->fd_writable = opened.writable;

  struct stat info;
  // A directory gets this far through the O_RDONLY fallback, since only opening it for writing
  // fails with EISDIR.
  if (::fstat(file->fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  ::fcntl(file->fd, F_SETFL, ::fcntl(file->fd, F_GETFL) & ~O_NONBLOCK);

  // A file this call created but may not keep open stays: the open that
  // refused us already holds it.
  DWORD shared = register_share_mode(*file, access, share_mode);
  if (shared != ERROR_SUCCESS) {
    SetLastError(shared);
    return INVALID_HANDLE_VALUE;
  }
  // Emptying waits until the share mode is granted, which is why O_TRUNC is not passed to open: a
  // caller refused with a sharing error must not have wiped the file others are using.
  bool truncate = (disposition == CREATE_ALWAYS && existed) ||
                  disposition == TRUNCATE_EXISTING;
  if (truncate && !truncate_to(*file, 0)) return INVALID_HANDLE_VALUE;
  if (flags & FILE_FLAG_RANDOM_ACCESS) {
    ::posix_fadvise(file->fd, 0, 0, POSIX_FADV_RANDOM);
  }
  HANDLE handle = add_open_file(std::move(file));
  if (handle == INVALID_HANDLE_VALUE) return handle;
  bool reports_existing = disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
  // The error is set on success too: ERROR_ALREADY_EXISTS comes with a valid handle and tells the
  // caller that the file was there before.
  SetLastError(reports_existing && existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

BOOL ReadFile(HANDLE handle, void* buffer, DWORD to_read, DWORD* read,
              void* overlapped) {
  // Cleared before any check, so the early failures report 0 bytes rather than what the caller's
  // variable held.
  if (read != nullptr) *read = 0;
  if (overlapped != nullptr) return fail(ERROR_INVALID_PARAMETER);
  std::shared_ptr<OpenFile> file = find_open_file(handle);
  if (file == nullptr) return FALSE;
  if (!(file->access & GENERIC_READ)) return fail(ERROR_ACCESS_DENIED);
  // Held for the whole transfer, so two threads sharing a handle read successive parts instead of
  // the same bytes. The offset comes from position, and pread leaves the kernel's own file offset
  // alone.
  std::lock_guard<std::mutex> guard(file->mutex);
  auto* bytes = static_cast<unsigned char*>(buffer);
  DWORD done = 0;
  // A short read is continued until the request is met or the file ends. Asking for 4 bytes of a
  // 3-byte file gets 3, then 0, and returns TRUE with *read at 3.
  while (done < to_read) {
    ssize_t got = ::pread(file->fd, bytes + done, to_read - done,
                          static_cast<off_t>(file->position + done));
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      // Bytes that arrived before the error still count: position moves past them and *read
      // reports them, though the call returns FALSE.
      file->position += done;
      if (read != nullptr) *read = done;
      return fail(error_from_errno(errno));
    }
    done += static_cast<DWORD>(got);
  }
  file->position += done;
  if (read != nullptr) *read = done;
  return TRUE;
}

BOOL WriteFile(HANDLE handle, const void* buffer, DWORD to_write,
               DWORD* written, void* overlapped) {
  if (written != nullptr) *written = 0;
  if (overlapped != nullptr) return fail(ERROR_INVALID_PARAMETER);
  std::shared_ptr<OpenFile> file = find_open_file(handle);
  if (file == nullptr) return FALSE;
  if (!(file->access & GENERIC_WRITE)) return fail(ERROR_ACCESS_DENIED);
  std::lock_guard<std::mutex> guard(file->mutex);
  if (fault::armed()) {
    // Asked once for the whole request, before a byte is written, so an injected error leaves
    // position and file unchanged.
    DWORD injected = fault::before_write(file->fd, file->position, buffer, to_write);
    if (injected != 0) return fail(injected);
  }
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  DWORD done = 0;
  while (done < to_write) {
    ssize_t put = ::pwrite(file->fd, bytes + done, to_write - done,
                           static_cast<off_t>(file->position + done));
    if (put < 0 && errno == EINTR) continue;
    // A result of 0 sets no errno and would repeat without progress, so it ends the loop as a full
    // disk. As in ReadFile, the part already written is kept and counted.
    if (put <= 0) {
      file->position += done;
      if (written != nullptr) *written = done;
      return fail(put == 0 ? ERROR_DISK_FULL : error_from_errno(errno));
    }
    done += static_cast<DWORD>(put);
  }
  file->position += done;
  if (written != nullptr) *written = done;
  return TRUE;
}

DWORD SetFilePointer(HANDLE handle, LONG distance, LONG* distance_high,
                     DWORD method) {
  std::shared_ptr<OpenFile> file = find_open_file(handle);
  if (file == nullptr) return INVALID_SET_FILE_POINTER;
  // Without a high word the distance is a signed 32-bit number.
  std::int64_t move = distance;
  // Both halves go through unsigned 32-bit types, so a negative low word cannot spread its sign
  // over the high one. High -1 with low -4 gives 0xFFFFFFFF00000000 | 0xFFFFFFFC, which is -4.
  if (distance_high != nullptr) {
    move = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(*distance_high)) << 32) |
        static_cast<std::uint32_t>(distance));
  }
  std::lock_guard<std::mutex> guard(file->mutex);
  std::int64_t origin;
  switch (method) {
    case FILE_BEGIN:
      origin = 0;
      break;
    case FILE_CURRENT:
      origin = file->position;
      break;
    case FILE_END: {
      struct stat info;
      if (::fstat(file->fd, &info) != 0) {
        SetLastError(error_from_errno(errno));
        return INVALID_SET_FILE_POINTER;
      }
      origin = info.st_size;
      break;
    }
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_SET_FILE_POINTER;
  }
  std::int64_t target;
  // The sum of two 64-bit values is checked because signed overflow is undefined. Each failure
  // returns before position is assigned, so a failed seek does not move the pointer.
  if (__builtin_add_overflow(origin, move, &target)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  // Without a high word the caller could not see the upper half. A target beyond the present end
  // of the file is accepted; the file grows only on a later write or SetEndOfFile.
  if (distance_high == nullptr && target > 0xFFFFFFFFll) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  file->position = target;
  if (distance_high != nullptr) *distance_high = static_cast<LONG>(target >> 32);
  // A position whose low word is 0xFFFFFFFF is told apart from a failure by
  // the error being 0.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(target & 0xFFFFFFFFu);
}

BOOL SetEndOfFile(HANDLE handle) {
  std::shared_ptr<OpenFile> file = find_open_file(handle);
  if (file == nullptr) return FALSE;
  if (!(file->access & GENERIC_WRITE)) return fail(ERROR_ACCESS_DENIED);
  std::lock_guard<std::mutex> guard(file->mutex);
  // Cuts or extends the file to the current position; bytes added by extending read as zeros.
  return truncate_to(*file, file->position);
}

BOOL FlushFileBuffers(HANDLE handle) {
  std::shared_ptr<OpenFile> file = find_open_file(handle);
  if (file == nullptr) return FALSE;
  if (!(file->access & GENERIC_WRITE)) return fail(ERROR_ACCESS_DENIED);
  // The hooks enclose the real flush: after_flush runs only once fdatasync has succeeded, so a
  // failed flush never marks writes as safe from a power loss.
  if (fault::armed()) fault::before_flush(file->fd);
  // fdatasync also writes the file length when it changed, which is all of
  // the metadata a reader needs.
  while (::fdatasync(file->fd) != 0) {
    if (errno != EINTR) return fail(error_from_errno(errno));
  }
  if (fault::armed()) fault::after_flush(file->fd);
  return TRUE;
}

// A call still running in another thread holds its own reference to the entry, so the descriptor
// stays open until that call is done.
BOOL CloseHandle(HANDLE handle) { return remove_open_file(handle) ? TRUE : FALSE; }

DWORD GetFileSize(HANDLE handle, DWORD* high) {
  constexpr DWORD kInvalidFileSize = 0xFFFFFFFFu;
  std::shared_ptr<OpenFile> file = find_open_file(handle);
  if (file == nullptr) return kInvalidFileSize;
  struct stat info;
  if (::fstat(file->fd, &info) != 0) {
    SetLastError(error_from_errno(errno));
    return kInvalidFileSize;
  }
  auto size = static_cast<std::uint64_t>(info.st_size);
  if (high != nullptr) *high = static_cast<DWORD>(size >> 32);
  // A file of 0xFFFFFFFF bytes has the same low word as the failure value, so the cleared error is
  // what tells the two apart.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size & 0xFFFFFFFFu);
}

DWORD GetFileType(HANDLE handle) {
  std::shared_ptr<OpenFile> file = find_open_file(handle);
  if (file == nullptr) return FILE_TYPE_UNKNOWN;
  struct stat info;
  if (::fstat(file->fd, &info) != 0) {
    SetLastError(error_from_errno(errno));
    return FILE_TYPE_UNKNOWN;
  }
  // FILE_TYPE_UNKNOWN with error 0 means the kind fits none of the tests below; after a failed
  // lookup or fstat the error is set instead.
  SetLastError(ERROR_SUCCESS);
  if (S_ISREG(info.st_mode)) return FILE_TYPE_DISK;
  if (S_ISCHR(info.st_mode)) return FILE_TYPE_CHAR;
  if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) return FILE_TYPE_PIPE;
  return FILE_TYPE_UNKNOWN;
}

BOOL IsOwnRegularFile(HANDLE handle) {
  std::shared_ptr<OpenFile> file = find_open_file(handle);
  if (file == nullptr) return FALSE;
  struct stat info;
  if (::fstat(file->fd, &info) != 0) return fail(error_from_errno(errno));
  // A FALSE with error 0 is a real no, while a failed check leaves its error. Files owned by the
  // effective user or by root count as own.
  SetLastError(ERROR_SUCCESS);
  return S_ISREG(info.st_mode) && (info.st_uid == ::geteuid() || info.st_uid == 0);
}

// A file open somewhere without FILE_SHARE_DELETE cannot be deleted, as on
// Windows. With that share given the name goes at once and the open handles
// keep working on the unnamed file until they close.
BOOL DeleteFileA(const char* name) {
  if (name == nullptr || name[0] == '\0') return fail(ERROR_PATH_NOT_FOUND);
  std::string path = native_path(name);
  struct stat info;
  // lstat looks at the name itself, so a symbolic link is not followed: it is no regular file,
  // skips the share check, and unlink removes the link, not its target.
  if (::lstat(path.c_str(), &info) != 0) {
    return fail(error_from_open_errno(errno, path));
  }
  if (S_ISDIR(info.st_mode)) return fail(ERROR_ACCESS_DENIED);
  if (S_ISREG(info.st_mode)) {
    // deletion_denied needs a descriptor, so the file is opened briefly; O_WRONLY serves for a
    // file its user may write but not read.
    int probe = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (probe < 0) probe = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (probe >= 0) {
      bool denied = deletion_denied(probe);
      ::close(probe);
      if (denied) return fail(ERROR_SHARING_VIOLATION);
    }
  }
  if (::unlink(path.c_str()) != 0) return fail(error_from_open_errno(errno, path));
  return TRUE;
}

}  // namespace platform
