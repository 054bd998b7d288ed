#include "api/drivercalls.h"

#include "api/addbatch.h"

#include <unistd.h>

#include <cstdlib>

#include "entry/driver.h"
#include "host/hosterror.h"
#include "platform/nativepaths.h"

namespace vlr::api {
namespace {

std::recursive_mutex& driver_mutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

// How deep the driver lock is taken; guarded by it.
int g_lock_depth = 0;

// The calls into the driver so far; guarded by the driver lock.
std::uint64_t calls_made = 0;

void start_driver() {
  static std::once_flag started;
  std::call_once(started, [] { entry::vlr_library_start(); });
}

// A corruption's number travels as the text code of the host's file error.
int corruption_of(const host::ErrorState& state) {
  if (state.number != host::to_int(host::HostError::kFileError) || state.file_code.empty()) return 0;
  return std::atoi(state.file_code.c_str());
}

}  // namespace

DriverLock::DriverLock(const Statements* joining_batch) : lock_(driver_mutex()) {
  if (++g_lock_depth == 1) settle_batch(joining_batch);
}

DriverLock::~DriverLock() { --g_lock_depth; }

std::uint64_t driver_calls() {
  DriverLock lock;
  return calls_made;
}

vlr::Error error_of(int number, const std::string& file, const std::string& table) {
  const char* meaning = host::host_error_meaning(number);
  return vlr::Error(number, meaning != nullptr ? meaning : "error", file, table);
}

vlr::Error error_of(const host::Result& result, const std::string& file, const std::string& table) {
  const char* meaning = host::host_error_meaning(result.error);
  return vlr::Error(result.error, meaning != nullptr ? meaning : "error", file, table, corruption_of(result.state));
}

vlr::Error explained_open_error(const vlr::Error& error, const std::string& path, bool writing) {
  if (error.number() != host::to_int(host::HostError::kAccessDenied) || !error.detail().empty()) return error;
  if (::access(platform::native_path(path.c_str()).c_str(), R_OK | (writing ? W_OK : 0)) != 0) return error;
  return vlr::Error(error, "another process holds the file");
}

Statements::Statements(const host::FileDeclaration& declaration, std::string file, std::string table)
    : file_(std::move(file)), table_(std::move(table)) {
  DriverLock lock;
  start_driver();
  declared_ = std::make_unique<host::DeclaredFile>(declaration);
}

Statements::~Statements() {
  try {
    DriverLock lock;
    forget_batch_of(*this);
    ++calls_made;
    if (declared_->table() != nullptr) (void)declared_->run(host::Op::kClose);
    declared_.reset();
  } catch (...) {
    // A destructor does not throw. A close that ran out of memory in the
    // driver has abandoned what it could not finish; one that never reached
    // the driver leaves the table to the declaration's detach, below.
  }
}

void Statements::fail(const host::Result& result) const { throw error_of(result, file_, table_); }

host::Result Statements::try_run(host::Op operation, std::vector<std::string> strings,
                                 std::vector<std::intptr_t> words) {
  DriverLock lock;
  throw_kept_batch_failure();
  ++calls_made;
  return declared_->run(operation, std::move(strings), std::move(words));
}

host::Result Statements::run_quietly(host::Op operation) {
  DriverLock lock;
  ++calls_made;
  return declared_->run(operation);
}

host::Result Statements::try_run_on_key(host::Op operation, int key, std::vector<std::string> strings,
                                        std::vector<std::intptr_t> words) {
  DriverLock lock;
  throw_kept_batch_failure();
  ++calls_made;
  return declared_->run_on_key(operation, key, std::move(strings), std::move(words));
}

host::Result Statements::run(host::Op operation, std::vector<std::string> strings,
                             std::vector<std::intptr_t> words) {
  host::Result result = try_run(operation, std::move(strings), std::move(words));
  if (result.error != 0) fail(result);
  return result;
}

host::Result Statements::run_on_key(host::Op operation, int key, std::vector<std::string> strings,
                                    std::vector<std::intptr_t> words) {
  host::Result result = try_run_on_key(operation, key, std::move(strings), std::move(words));
  if (result.error != 0) fail(result);
  return result;
}

unsigned access_code(bool writing, int share) {
  // The low two bits are the access (0 read, 2 read and write); the share
  // bits: 0x40 with everyone, 0x20 deny others writing, 0x10 deny them all.
  constexpr unsigned kReadWrite = 0x02;
  constexpr unsigned kShareCodes[] = {0x40, 0x20, 0x10};
  return (writing ? kReadWrite : 0) | kShareCodes[share];
}

}  // namespace vlr::api
