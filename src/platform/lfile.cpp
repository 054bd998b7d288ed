// The 16-bit-style file calls, kept for temporary files. An HFILE is the
// same number as the HANDLE behind it.
#include "platform/errors.h"
#include "platform/win32.h"

namespace platform {

namespace {

// _lopen's mode: access in the low bits, sharing in bits 4..6.
constexpr int kAccessMask = 0x03;
constexpr int kOpenWrite = 0x01;
constexpr int kOpenReadWrite = 0x02;
constexpr int kShareMask = 0x70;
constexpr int kShareCompat = 0x00;
constexpr int kShareExclusive = 0x10;
constexpr int kShareDenyWrite = 0x20;
constexpr int kShareDenyRead = 0x30;
constexpr int kShareDenyNone = 0x40;

constexpr UINT kError = static_cast<UINT>(HFILE_ERROR);

DWORD access_of(int mode) {
  switch (mode & kAccessMask) {
    case kOpenWrite:
      return GENERIC_WRITE;
    case kOpenReadWrite:
      return GENERIC_READ | GENERIC_WRITE;
    default:
      return GENERIC_READ;
  }
}

DWORD share_of(int mode) {
  switch (mode & kShareMask) {
    case kShareExclusive:
      return 0;
    case kShareDenyWrite:
      return FILE_SHARE_READ;
    case kShareDenyRead:
      return FILE_SHARE_WRITE;
    case kShareCompat:
    case kShareDenyNone:
    default:
      return FILE_SHARE_READ | FILE_SHARE_WRITE;
  }
}

HFILE as_hfile(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? HFILE_ERROR : static_cast<HFILE>(handle);
}

}  // namespace

// The attribute (read-only, hidden, system) has no meaning here and is
// ignored; the file is always opened for reading and writing.
HFILE _lcreat(const char* name, int /*attribute*/) {
  return as_hfile(CreateFileA(name, GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0));
}

HFILE _lopen(const char* name, int mode) {
  return as_hfile(CreateFileA(name, access_of(mode), share_of(mode), nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0));
}

UINT _lread(HFILE file, void* buffer, UINT bytes) {
  DWORD done = 0;
  if (!ReadFile(file, buffer, bytes, &done, nullptr)) return kError;
  return done;
}

UINT _lwrite(HFILE file, const void* buffer, UINT bytes) {
  DWORD done = 0;
  if (!WriteFile(file, buffer, bytes, &done, nullptr)) return kError;
  return done;
}

LONG _llseek(HFILE file, LONG offset, int origin) {
  DWORD position = SetFilePointer(file, offset, nullptr, static_cast<DWORD>(origin));
  if (position == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) {
    return HFILE_ERROR;
  }
  return static_cast<LONG>(position);
}

HFILE _lclose(HFILE file) { return CloseHandle(file) ? 0 : HFILE_ERROR; }

}  // namespace platform
