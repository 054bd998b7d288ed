#include "host/statements.h"

#include <algorithm>
#include <iterator>

#include "host/errorstate.h"

namespace host {
namespace {

const host::DriverRegistration* loaded_registration = nullptr;
host::DriverEntry loaded_entry = nullptr;

}  // namespace

std::intptr_t run_on_key(Op operation, HostKCB* key, std::vector<std::intptr_t> words) {
  words.insert(words.begin(), reinterpret_cast<std::intptr_t>(key));
  return run_operation(operation, key->file, std::move(words));
}

void load_driver(const host::DriverRegistration* registration) {
  loaded_registration = registration;
  loaded_entry = registration == nullptr ? nullptr : registration->entry;
}

host::DriverEntry driver() { return loaded_entry; }
const host::DriverRegistration* loaded_driver() { return loaded_registration; }

std::intptr_t run_operation(Op operation, HostFCB* file, std::vector<std::intptr_t> words) {
  if (loaded_entry == nullptr) Hst$rterr("no driver loaded");
  Hst$clearerror();
  // Never an empty array: the entry reads words without a count, so a 0
  // follows them. A statement's few words go on the stack.
  std::intptr_t few[8];
  if (words.size() < std::size(few)) {
    std::copy(words.begin(), words.end(), few);
    few[words.size()] = 0;
    return loaded_entry(code(operation), file, few);
  }
  words.push_back(0);
  return loaded_entry(code(operation), file, words.data());
}

}  // namespace host

void Hst$FILE_OPEN(HostFCB* file, int access) { host::run_operation(host::Op::kOpen, file, {access}); }
void Hst$FILE_CLOSE(HostFCB* file) { host::run_operation(host::Op::kClose, file, {}); }
void Hst$FILE_STREAM(HostFCB* file) { host::run_operation(host::Op::kStream, file, {}); }
void Hst$FILE_LOCKf(HostFCB* file) { host::run_operation(host::Op::kLock, file, {}); }
void Hst$FILE_WATCH(HostFCB* file) { host::run_operation(host::Op::kWatch, file, {}); }
void Hst$FILE_HOLDf(HostFCB* file) { host::run_operation(host::Op::kHold, file, {}); }
void Hst$FILE_HOLDfi(HostFCB* file, int seconds) {
  host::run_operation(host::Op::kHoldFor, file, {seconds});
}
void Hst$FILE_NEXT(HostFCB* file) { host::run_operation(host::Op::kNext, file, {}); }
void Hst$FILE_PREV(HostFCB* file) { host::run_operation(host::Op::kPrevious, file, {}); }
void Hst$FILE_REGETf(HostFCB* file) { host::run_operation(host::Op::kGetFileAtPosition, file, {}); }
void Hst$FILE_RESETf(HostFCB* file) { host::run_operation(host::Op::kResetFileToPosition, file, {}); }
void Hst$FILE_RESETk(HostKCB* key) { host::run_on_key(host::Op::kResetKeyToPosition, key, {}); }
void Hst$FILE_POSITIONf(HostFCB* file) { host::run_operation(host::Op::kPosition, file, {}); }
void Hst$FILE_POSITIONk(HostKCB* key) { host::run_on_key(host::Op::kPositionInKey, key, {}); }
void Hst$FILE_SETf(HostFCB* file) { host::run_operation(host::Op::kSetFile, file, {}); }
void Hst$FILE_SETfk(HostFCB* file, HostKCB* key) {
  host::run_operation(host::Op::kSetFileByKey, file, {reinterpret_cast<std::intptr_t>(key)});
}
void Hst$FILE_SETfl(HostFCB* file, std::int32_t number) {
  host::run_operation(host::Op::kSetFileAt, file, {number});
}
void Hst$FILE_SETk(HostKCB* key) { host::run_on_key(host::Op::kSetKey, key, {}); }
void Hst$FILE_SETkk(HostKCB* key, HostKCB*) { host::run_on_key(host::Op::kSetKeyAtValue, key, {}); }
void Hst$FILE_SETkl(HostKCB* key, std::int32_t number) {
  host::run_on_key(host::Op::kSetKeyAtNumber, key, {number});
}
void Hst$FILE_SETkkl(HostKCB* key, HostKCB*, std::int32_t number) {
  host::run_on_key(host::Op::kSetKeyAtEntry, key, {number});
}
