// An operating-system error: a Windows error number (platform/errors.h) as
// a type of its own, so that it is never mistaken for one of the host's
// numbers or a corruption number. The one conversion to the host's numbers
// is host::host_error_of (host/hosterror.h).
#pragma once

#include <iosfwd>

#include "platform/win32.h"

namespace platform {

class OsError {
 public:
  // No error.
  constexpr OsError() = default;
  constexpr explicit OsError(DWORD number) : number_(number) {}
  // What GetLastError holds for the calling thread.
  static OsError last() { return OsError(GetLastError()); }

  constexpr DWORD number() const { return number_; }
  constexpr bool ok() const { return number_ == 0; }
  constexpr bool failed() const { return number_ != 0; }

  friend constexpr bool operator==(OsError, OsError) = default;

 private:
  DWORD number_ = 0;
};

// "OsError(33)", for test failures and logs.
std::ostream& operator<<(std::ostream& out, OsError error);

}  // namespace platform
