// The operating-system services the driver was written against, in their
// Windows shapes, implemented here on POSIX. Everything above this folder
// calls these and never the POSIX calls directly, so a native Windows build
// would only replace this folder's .cpp files.
//
// Error numbers are the Windows numbers (see errors.h); each failing call
// leaves its number for GetLastError on the calling thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

using BOOL = int;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using UINT = unsigned;
using HANDLE = std::intptr_t;  // an index into the handle table, never a raw fd
using HGLOBAL = void*;
using HWND = std::intptr_t;

constexpr HANDLE INVALID_HANDLE_VALUE = -1;
constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

// CreateFileA access bits.
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
// Share mode bits.
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;
// Dispositions.
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
// Attribute / hint flags (accepted, only the random-access hint is acted on).
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000u;
// The name's last part is opened itself, never what a symbolic link in its
// place names: on this platform, a symbolic link there fails the open.
constexpr DWORD FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000u;
// SetFilePointer origins.
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;

// Files. Names may be written the Windows way (see names.h).
HANDLE CreateFileA(const char* name, DWORD access, DWORD share_mode,
                   void* security, DWORD disposition, DWORD flags,
                   HANDLE template_file);
BOOL ReadFile(HANDLE file, void* buffer, DWORD to_read, DWORD* read,
              void* overlapped);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD to_write, DWORD* written,
               void* overlapped);
// 64-bit offsets: the low word is the result, the high word goes through
// distance_high when it is given.
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distance_high,
                     DWORD method);
BOOL SetEndOfFile(HANDLE file);
BOOL FlushFileBuffers(HANDLE file);  // a real fsync
BOOL CloseHandle(HANDLE file);
BOOL DeleteFileA(const char* name);
DWORD GetFileSize(HANDLE file, DWORD* high);
// What the handle opened: a plain file, a character device, a pipe (FIFOs
// and sockets), or FILE_TYPE_UNKNOWN (block devices, and a handle that
// names nothing).
constexpr DWORD FILE_TYPE_UNKNOWN = 0;
constexpr DWORD FILE_TYPE_DISK = 1;
constexpr DWORD FILE_TYPE_CHAR = 2;
constexpr DWORD FILE_TYPE_PIPE = 3;
DWORD GetFileType(HANDLE file);
// Whether the handle opened a regular file that belongs to the calling user
// or to the administrator (root). Windows answers it from the file's
// security descriptor; this layer from its owner.
BOOL IsOwnRegularFile(HANDLE file);
DWORD GetLastError();
void SetLastError(DWORD error);

// Byte-range locks: exclusive, never waiting, owned by the handle.
BOOL LockFile(HANDLE file, DWORD offset_low, DWORD offset_high,
              DWORD length_low, DWORD length_high);
BOOL UnlockFile(HANDLE file, DWORD offset_low, DWORD offset_high,
                DWORD length_low, DWORD length_high);
// Whether another handle holds a lock on part of the range: a question
// only, nothing is taken. Windows has no such call; this layer answers it
// from the locks it keeps. A query that fails answers TRUE.
BOOL LockHeldElsewhere(HANDLE file, DWORD offset_low, DWORD offset_high,
                       DWORD length_low, DWORD length_high);
// Whether another open of the file, in this process or another, denies
// writing (was made without FILE_SHARE_WRITE): a question only, like
// LockHeldElsewhere. A query that fails answers TRUE.
BOOL WriteDeniedElsewhere(HANDLE file);

// Global memory blocks.
constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;
HGLOBAL GlobalAlloc(UINT flags, std::size_t bytes);
HGLOBAL GlobalReAlloc(HGLOBAL block, std::size_t bytes, UINT flags);
void* GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
std::size_t GlobalSize(HGLOBAL block);
HGLOBAL GlobalFree(HGLOBAL block);  // 0 on success, the block on failure

// The profile file standing for WIN.INI (see profile.h for where it lives).
UINT GetProfileIntA(const char* section, const char* key, int default_value);
DWORD GetProfileStringA(const char* section, const char* key,
                        const char* default_value, char* out, DWORD out_size);

// The 16-bit-style file calls used for temporary files.
using HFILE = int;
constexpr HFILE HFILE_ERROR = -1;
HFILE _lcreat(const char* name, int attribute);
HFILE _lopen(const char* name, int mode);
UINT _lread(HFILE file, void* buffer, UINT bytes);
UINT _lwrite(HFILE file, const void* buffer, UINT bytes);
LONG _llseek(HFILE file, LONG offset, int origin);
HFILE _lclose(HFILE file);

int MulDiv(int number, int numerator, int denominator);

// The calling process and thread, and the local wall-clock time.
DWORD GetCurrentProcessId();
DWORD GetCurrentThreadId();
struct SYSTEMTIME {
  std::uint16_t wYear;
  std::uint16_t wMonth;
  std::uint16_t wDayOfWeek;
  std::uint16_t wDay;
  std::uint16_t wHour;
  std::uint16_t wMinute;
  std::uint16_t wSecond;
  std::uint16_t wMilliseconds;
};
void GetLocalTime(SYSTEMTIME* time);

// OEM (code page 437) and ANSI (Windows-1252) conversions.
BOOL CharToOemBuffA(const char* src, char* dst, DWORD length);
BOOL OemToCharBuffA(const char* src, char* dst, DWORD length);
// One Windows-1252 character as Unicode (a byte the page leaves undefined
// stands for the control character of the same number, as on Windows),
// and back: -1 for a character the page does not have.
char32_t AnsiToUnicode(unsigned char byte);
int UnicodeToAnsi(char32_t character);

// Window messages: posted to a process-wide queue that tests and the host
// layer can drain (see message.h).
BOOL PostMessageA(HWND window, UINT message, std::uintptr_t wparam,
                  std::intptr_t lparam);

}  // namespace platform
