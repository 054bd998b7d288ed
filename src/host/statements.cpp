#include "host/statements.h"

#include "host/errors.h"

namespace host {
namespace {

vlr::DriverEntry loaded_entry = nullptr;

std::intptr_t key_word(HostKCB* key) { return reinterpret_cast<std::intptr_t>(key); }

}  // namespace

void load_driver(const vlr::DriverRegistration* registration) {
  loaded_entry = registration == nullptr ? nullptr : registration->entry;
}

vlr::DriverEntry driver() { return loaded_entry; }

std::intptr_t run_operation(Op operation, HostFCB* file, std::vector<std::intptr_t> words) {
  if (loaded_entry == nullptr) Hst$rterr("no driver loaded");
  // Cleared before the entry runs, so an error found afterwards comes from this operation.
  Hst$clearerror();
  words.push_back(0);  // never an empty array: the entry reads words without a count
  // The words live only until this function returns, so the entry must not keep their address.
  return loaded_entry(code(operation), file, words.data());
}

}  // namespace host

void Hst$FILE_OPEN(HostFCB* file, int access) { host::run_operation(host::Op::kOpen, file, {access}); }
void Hst$FILE_CLOSE(HostFCB* file) { host::run_operation(host::Op::kClose, file, {}); }
void Hst$FILE_NEXT(HostFCB* file) { host::run_operation(host::Op::kNext, file, {}); }
void Hst$FILE_PREV(HostFCB* file) { host::run_operation(host::Op::kPrevious, file, {}); }
void Hst$FILE_RESETf(HostFCB* file) { host::run_operation(host::Op::kResetFileToPosition, file, {}); }
void Hst$FILE_RESETk(HostKCB* key) {
  host::run_operation(host::Op::kResetKeyToPosition, key->file, {host::key_word(key)});
}
void Hst$FILE_POSITIONf(HostFCB* file) { host::run_operation(host::Op::kPosition, file, {}); }
void Hst$FILE_POSITIONk(HostKCB* key) {
  host::run_operation(host::Op::kPositionInKey, key->file, {host::key_word(key)});
}
