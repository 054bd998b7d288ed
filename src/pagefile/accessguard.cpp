#include "pagefile/accessguard.h"

#include <exception>

#include "pagefile/pagefile.h"

namespace vlr::pagefile {
namespace {

// An exception is on its way out of the scope made when `exceptions` were.
bool unwinding(int exceptions) { return std::uncaught_exceptions() > exceptions; }

void end_unwinding(PageFile& file) {
  const SharingState& s = file.sharing();
  if (s.changed && !s.group_member) {
    abandon(file);
  } else {
    leave_operation(file);
  }
}

}  // namespace

AccessGuard::AccessGuard(PageFile& file, bool wait)
    : file_(file), access_(begin_access(file, wait)), exceptions_(std::uncaught_exceptions()) {}

AccessGuard::~AccessGuard() {
  if (ended_) return;
  if (unwinding(exceptions_)) {
    end_unwinding(file_);
  } else {
    static_cast<void>(end());  // whoever wants the result calls end()
  }
}

int AccessGuard::end() {
  ended_ = true;
  return end_access(file_);
}

UpdateGuard::UpdateGuard(PageFile& file) : file_(file), exceptions_(std::uncaught_exceptions()) {
  begin_update(file);
}

UpdateGuard::~UpdateGuard() {
  if (ended_) return;
  if (unwinding(exceptions_)) {
    end_unwinding(file_);
    if (!file_.sharing().group_member) file_.sharing().read_mode = true;
  } else {
    static_cast<void>(end());  // whoever wants the result calls end()
  }
}

int UpdateGuard::end() {
  ended_ = true;
  return end_update(file_);
}

}  // namespace vlr::pagefile
