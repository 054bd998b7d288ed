#include "host/statements.h"

#include "host/errors.h"

namespace host {
namespace {

vlr::DriverEntry loaded_entry = nullptr;

constexpr int kOpen = 25;
constexpr int kClose = 7;
constexpr int kNext = 24;
constexpr int kPrevious = 31;
constexpr int kResetFile = 63;
constexpr int kResetKey = 64;
constexpr int kPositionFile = 61;
constexpr int kPositionKey = 62;

std::intptr_t key_word(HostKCB* key) { return reinterpret_cast<std::intptr_t>(key); }

}  // namespace

void load_driver(const vlr::DriverRegistration* registration) {
  loaded_entry = registration == nullptr ? nullptr : registration->entry;
}

vlr::DriverEntry driver() { return loaded_entry; }

std::intptr_t run_operation(int operation, HostFCB* file, std::vector<std::intptr_t> words) {
  if (loaded_entry == nullptr) Hst$rterr("no driver loaded");
  Hst$clearerror();
  words.push_back(0);  // never an empty array: the entry reads words without a count
  return loaded_entry(operation, file, words.data());
}

}  // namespace host

void Hst$FILE_OPEN(HostFCB* file, int access) { host::run_operation(host::kOpen, file, {access}); }
void Hst$FILE_CLOSE(HostFCB* file) { host::run_operation(host::kClose, file, {}); }
void Hst$FILE_NEXT(HostFCB* file) { host::run_operation(host::kNext, file, {}); }
void Hst$FILE_PREV(HostFCB* file) { host::run_operation(host::kPrevious, file, {}); }
void Hst$FILE_RESETf(HostFCB* file) { host::run_operation(host::kResetFile, file, {}); }
void Hst$FILE_RESETk(HostKCB* key) {
  host::run_operation(host::kResetKey, key->file, {host::key_word(key)});
}
void Hst$FILE_POSITIONf(HostFCB* file) { host::run_operation(host::kPositionFile, file, {}); }
void Hst$FILE_POSITIONk(HostKCB* key) {
  host::run_operation(host::kPositionKey, key->file, {host::key_word(key)});
}
