// The calling process and thread, and the local time, in their Windows shapes.
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <ctime>

#include "platform/win32.h"

namespace platform {

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

// The kernel's thread number: it differs between the threads of a process and equals the process
// id on the main thread.
DWORD GetCurrentThreadId() { return static_cast<DWORD>(::syscall(SYS_gettid)); }

void GetLocalTime(SYSTEMTIME* time) {
  timeval now{};
  ::gettimeofday(&now, nullptr);
  std::tm local{};
  // Seconds and milliseconds come from one clock reading, so they cannot disagree across a second
  // boundary.
  const std::time_t seconds = now.tv_sec;
  ::localtime_r(&seconds, &local);
  // tm counts years from 1900 and months from 0: tm_year 100 gives 2000, tm_mon 0 gives 1.
  time->wYear = static_cast<std::uint16_t>(local.tm_year + 1900);
  time->wMonth = static_cast<std::uint16_t>(local.tm_mon + 1);
  time->wDayOfWeek = static_cast<std::uint16_t>(local.tm_wday);
  time->wDay = static_cast<std::uint16_t>(local.tm_mday);
  time->wHour = static_cast<std::uint16_t>(local.tm_hour);
  time->wMinute = static_cast<std::uint16_t>(local.tm_min);
  time->wSecond = static_cast<std::uint16_t>(local.tm_sec);
  time->wMilliseconds = static_cast<std::uint16_t>(now.tv_usec / 1000);
}

}  // namespace platform
