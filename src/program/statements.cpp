#include "program/statements.h"

#include <algorithm>
#include <iterator>

#include "entry/driver.h"
#include "host/errorstate.h"
#include "host/programhook.h"
#include "program/logout.h"

namespace program {
namespace {

host::DriverEntry stand_in = nullptr;

// The road back up for the driver's own statements and its logout property.
constexpr host::ProgramHook kHook{&run_operation, &run_on_key, &Hst$addLogoutFile,
                                  &Hst$deleteLogoutFile, &Hst$getLogoutNumber};

void install_hook_once() {
  static const bool installed = (host::install_program_hook(kHook), true);
  (void)installed;
}

}  // namespace

std::intptr_t run_on_key(host::Op operation, HostKCB* key, std::vector<std::intptr_t> words) {
  words.insert(words.begin(), reinterpret_cast<std::intptr_t>(key));
  return run_operation(operation, key->file, std::move(words));
}

void stand_in_entry(host::DriverEntry entry) { stand_in = entry; }

std::intptr_t run_operation(host::Op operation, HostFCB* file, std::vector<std::intptr_t> words) {
  install_hook_once();
  Hst$clearerror();
  // Never an empty array: the entry reads words without a count, so a 0
  // follows them. A statement's few words go on the stack.
  std::intptr_t few[8];
  std::intptr_t* at = few;
  if (words.size() < std::size(few)) {
    std::copy(words.begin(), words.end(), few);
    few[words.size()] = 0;
  } else {
    words.push_back(0);
    at = words.data();
  }
  if (stand_in != nullptr) return stand_in(host::code(operation), file, at);
  return VELLANOR(host::code(operation), file, at);
}

}  // namespace program

void Hst$FILE_OPEN(HostFCB* file, int access) { program::run_operation(host::Op::kOpen, file, {access}); }
void Hst$FILE_CLOSE(HostFCB* file) { program::run_operation(host::Op::kClose, file, {}); }
void Hst$FILE_STREAM(HostFCB* file) { program::run_operation(host::Op::kStream, file, {}); }
void Hst$FILE_LOCKf(HostFCB* file) { program::run_operation(host::Op::kLock, file, {}); }
void Hst$FILE_WATCH(HostFCB* file) { program::run_operation(host::Op::kWatch, file, {}); }
void Hst$FILE_HOLDf(HostFCB* file) { program::run_operation(host::Op::kHold, file, {}); }
void Hst$FILE_HOLDfi(HostFCB* file, int seconds) {
  program::run_operation(host::Op::kHoldFor, file, {seconds});
}
void Hst$FILE_NEXT(HostFCB* file) { program::run_operation(host::Op::kNext, file, {}); }
void Hst$FILE_PREV(HostFCB* file) { program::run_operation(host::Op::kPrevious, file, {}); }
void Hst$FILE_REGETf(HostFCB* file) { program::run_operation(host::Op::kGetFileAtPosition, file, {}); }
void Hst$FILE_RESETf(HostFCB* file) { program::run_operation(host::Op::kResetFileToPosition, file, {}); }
void Hst$FILE_RESETk(HostKCB* key) { program::run_on_key(host::Op::kResetKeyToPosition, key, {}); }
void Hst$FILE_POSITIONf(HostFCB* file) { program::run_operation(host::Op::kPosition, file, {}); }
void Hst$FILE_POSITIONk(HostKCB* key) { program::run_on_key(host::Op::kPositionInKey, key, {}); }
void Hst$FILE_SETf(HostFCB* file) { program::run_operation(host::Op::kSetFile, file, {}); }
void Hst$FILE_SETfk(HostFCB* file, HostKCB* key) {
  program::run_operation(host::Op::kSetFileByKey, file, {reinterpret_cast<std::intptr_t>(key)});
}
void Hst$FILE_SETfl(HostFCB* file, std::int32_t number) {
  program::run_operation(host::Op::kSetFileAt, file, {number});
}
void Hst$FILE_SETk(HostKCB* key) { program::run_on_key(host::Op::kSetKey, key, {}); }
void Hst$FILE_SETkk(HostKCB* key, HostKCB*) { program::run_on_key(host::Op::kSetKeyAtValue, key, {}); }
void Hst$FILE_SETkl(HostKCB* key, std::int32_t number) {
  program::run_on_key(host::Op::kSetKeyAtNumber, key, {number});
}
void Hst$FILE_SETkkl(HostKCB* key, HostKCB*, std::int32_t number) {
  program::run_on_key(host::Op::kSetKeyAtEntry, key, {number});
}
