#include "host/osfiles.h"

#include "host/delay.h"
#include "platform/errors.h"
#include "platform/win32.h"

namespace {

using platform::DWORD;
using platform::LONG;

// The byte appenders lock while they take the end and write: at 2^62, far
// beyond any file's data and below the platform's own lock offsets.
constexpr DWORD kAppendLockHigh = 0x40000000u;
constexpr int kAppendLockTries = 200;
constexpr int kAppendLockPauseMs = 1;

int last_error() {
  const DWORD error = platform::GetLastError();
  return error == platform::ERROR_SUCCESS ? static_cast<int>(platform::ERROR_GEN_FAILURE)
                                          : static_cast<int>(error);
}

// The host writes plain files only: a device or a pipe behind the name is
// closed again at once, before anything is written to it (a pipe nobody
// reads would hold the writer forever).
int keep_if_plain(platform::HANDLE opened, OsHandle* handle) {
  if (opened == platform::INVALID_HANDLE_VALUE) return last_error();
  if (platform::GetFileType(opened) != platform::FILE_TYPE_DISK) {
    platform::CloseHandle(opened);
    return static_cast<int>(platform::ERROR_ACCESS_DENIED);
  }
  *handle = opened;
  return 0;
}

}  // namespace

// The mode is the one the old-style open takes, which opens existing files only.
int __OsOpenFile(const char* name, int mode, OsHandle* handle) {
  *handle = 0;
  const platform::HFILE opened = platform::_lopen(name, mode);
  return keep_if_plain(opened == platform::HFILE_ERROR ? platform::INVALID_HANDLE_VALUE : opened, handle);
}

int __OsCreateFile(const char* name, int, OsHandle* handle) {
  *handle = 0;
  const platform::HANDLE opened = platform::CreateFileA(
      name, platform::GENERIC_READ | platform::GENERIC_WRITE,
      platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE | platform::FILE_SHARE_DELETE, nullptr,
      platform::OPEN_ALWAYS, platform::FILE_ATTRIBUTE_NORMAL, 0);
  return keep_if_plain(opened, handle);
}

int __OsSeekFile(OsHandle handle, std::int64_t offset, int origin, std::int64_t* position) {
  LONG high = static_cast<LONG>(static_cast<std::uint64_t>(offset) >> 32);
  const DWORD low = platform::SetFilePointer(handle, static_cast<LONG>(offset & 0xFFFFFFFF), &high,
                                             static_cast<DWORD>(origin));
  if (low == platform::INVALID_SET_FILE_POINTER && platform::GetLastError() != platform::ERROR_SUCCESS) {
    return last_error();
  }
  if (position != nullptr) {
    *position = static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<DWORD>(high)) << 32) | low);
  }
  return 0;
}

int __OsWriteFile(OsHandle handle, const void* bytes, std::uint32_t length) {
  DWORD written = 0;
  if (!platform::WriteFile(handle, bytes, length, &written, nullptr)) return last_error();
  return written == length ? 0 : static_cast<int>(platform::ERROR_DISK_FULL);
}

int __OsCloseFile(OsHandle handle) { return platform::CloseHandle(handle) ? 0 : last_error(); }

int __OsGetFilePos(OsHandle handle, std::int64_t* position) {
  return __OsSeekFile(handle, 0, kOsFromCurrent, position);
}

int __OsGetFileLen(OsHandle handle, std::int64_t* length) {
  DWORD high = 0;
  const DWORD low = platform::GetFileSize(handle, &high);
  if (low == 0xFFFFFFFFu && platform::GetLastError() != platform::ERROR_SUCCESS) return last_error();
  *length = static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
  return 0;
}

namespace host {

int append_to_file(OsHandle handle, const void* bytes, std::uint32_t length) {
  // The lock is a courtesy between appenders: without it after a while the
  // line is still written, at the end as it stands.
  bool locked = false;
  for (int i = 0; i < kAppendLockTries && !locked; ++i) {
    locked = platform::LockFile(handle, 0, kAppendLockHigh, 1, 0) != 0;
    if (!locked && platform::GetLastError() != platform::ERROR_LOCK_VIOLATION) break;
    if (!locked) Hst$DELAY(kAppendLockPauseMs);
  }
  int error = __OsSeekFile(handle, 0, kOsFromEnd, nullptr);
  if (error == 0) error = __OsWriteFile(handle, bytes, length);
  if (locked) platform::UnlockFile(handle, 0, kAppendLockHigh, 1, 0);
  return error;
}

}  // namespace host
