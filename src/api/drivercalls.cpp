#include "api/drivercalls.h"

#include "api/addbatch.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "entry/driver.h"
#include "host/hosterror.h"
#include "pagefile/sharing.h"
#include "platform/nativepaths.h"
#include "tables/readrun.h"

namespace vlr::api {
namespace {

// The driver lock: shared by reading calls, else held alone. A thread that
// waits to hold it alone goes before readers that come after it, so that a
// writer is not starved by readers whose calls overlap one another.
class DriverMutex {
 public:
  DriverMutex() {
    pthread_rwlockattr_t attributes;
    pthread_rwlockattr_init(&attributes);
    pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    pthread_rwlock_init(&lock_, &attributes);
    pthread_rwlockattr_destroy(&attributes);
  }
  ~DriverMutex() { pthread_rwlock_destroy(&lock_); }
  DriverMutex(const DriverMutex&) = delete;
  DriverMutex& operator=(const DriverMutex&) = delete;

  // A thread takes it once (DriverLock counts the depth), as a lock that
  // prefers writers needs.
  void lock() { pthread_rwlock_wrlock(&lock_); }
  void unlock() { pthread_rwlock_unlock(&lock_); }
  void lock_shared() { pthread_rwlock_rdlock(&lock_); }
  void unlock_shared() { pthread_rwlock_unlock(&lock_); }

 private:
  pthread_rwlock_t lock_;
};

DriverMutex& driver_mutex() {
  static DriverMutex mutex;
  return mutex;
}

// This thread's holding of the driver lock: how deep, whether shared, and
// the file its shared holding reads, whose reading calls its calls are.
thread_local int t_depth = 0;
thread_local bool t_shared = false;
thread_local pagefile::PageFile* t_reading = nullptr;

// The calls this thread made while sharing the lock, and those every
// thread made alone (driver_calls).
thread_local std::uint64_t t_shared_calls = 0;
std::atomic<std::uint64_t> g_calls_alone{0};

// Counts a call about to be made under the lock this thread holds.
void count_call() {
  if (t_shared) {
    ++t_shared_calls;
  } else {
    g_calls_alone.fetch_add(1, std::memory_order_relaxed);
  }
}

// The operations that only read a table: its walks, lookups, counts and
// BLOBs. They change nothing but the table's own position and buffers.
bool only_reads(host::Op operation) {
  switch (operation) {
    case host::Op::kSetFile: case host::Op::kSetFileAt: case host::Op::kSetKey: case host::Op::kSetKeyAtValue:
    case host::Op::kResetFileToPosition: case host::Op::kResetKeyToPosition: case host::Op::kNext:
    case host::Op::kPrevious: case host::Op::kGetByKey: case host::Op::kGetByNumber:
    case host::Op::kRecordNumber: case host::Op::kRecords: case host::Op::kRecordsInKey:
    case host::Op::kBlobSize: case host::Op::kBlobGetSlice:
      return true;
    default:
      return false;
  }
}

// Runs a call under the kind of lock its operation needs.
template <typename Run>
program::Result run_locked(Statements& statements, host::Op operation, Run run) {
  if (!only_reads(operation)) {
    DriverLock lock;
    count_call();
    return run();
  }
  DriverLock lock(DriverLock::kReading, statements);
  count_call();
  if (!t_shared) return run();
  // In flight only while in the driver, so that a reading call that waits
  // for the others to end (sharing.h) waits for calls, not for the
  // library's work between them.
  struct InFlight {
    pagefile::PageFile& file;
    explicit InFlight(pagefile::PageFile& f) : file(f) { pagefile::enter_reading_call(file); }
    ~InFlight() { pagefile::leave_reading_call(file); }
  } in_flight(*t_reading);
  return run();
}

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

DriverLock::DriverLock(const Statements* joining_batch) {
  if (t_depth > 0) {
    // A lock is never made exclusive while held: a reading call cannot
    // wait for the readers it shares the lock with.
    if (t_shared) throw std::logic_error("a call that changes the driver's state inside a reading call");
    ++t_depth;
    return;
  }
  driver_mutex().lock();
  t_depth = 1;
  t_shared = false;
  settle_batch(joining_batch);
}

DriverLock::DriverLock(Reading, const Statements& reader) {
  if (t_depth > 0) {
    ++t_depth;
    return;
  }
  // Whether the file is only being read, and whether a batch waits, change
  // only under the lock held alone: asked under the shared lock, the
  // answer stands while it is held.
  driver_mutex().lock_shared();
  pagefile::PageFile* file = batch_idle() ? tables::reading_file(reader.declared().table()) : nullptr;
  if (file != nullptr) {
    t_depth = 1;
    t_shared = true;
    t_reading = file;
    return;
  }
  driver_mutex().unlock_shared();
  driver_mutex().lock();
  t_depth = 1;
  t_shared = false;
  settle_batch(nullptr);
}

DriverLock::~DriverLock() {
  if (--t_depth > 0) return;
  if (t_shared) {
    t_reading = nullptr;
    t_shared = false;
    driver_mutex().unlock_shared();
  } else {
    driver_mutex().unlock();
  }
}

std::uint64_t driver_calls() { return t_shared_calls + g_calls_alone.load(std::memory_order_relaxed); }

vlr::Error error_of(int number, const std::string& file, const std::string& table) {
  const char* meaning = host::host_error_meaning(number);
  return vlr::Error(number, meaning != nullptr ? meaning : "error", file, table);
}

vlr::Error error_of(const program::Result& result, const std::string& file, const std::string& table) {
  const char* meaning = host::host_error_meaning(result.error);
  return vlr::Error(result.error, meaning != nullptr ? meaning : "error", file, table, corruption_of(result.state));
}

vlr::Error explained_open_error(const vlr::Error& error, const std::string& path, bool writing) {
  if (error.number() != host::to_int(host::HostError::kAccessDenied) || !error.detail().empty()) return error;
  if (::access(platform::native_path(path.c_str()).c_str(), R_OK | (writing ? W_OK : 0)) != 0) return error;
  return vlr::Error(error, "another process holds the file");
}

Statements::Statements(const program::FileDeclaration& declaration, std::string file, std::string table)
    : file_(std::move(file)), table_(std::move(table)) {
  DriverLock lock;
  start_driver();
  declared_ = std::make_unique<program::DeclaredFile>(declaration);
}

Statements::~Statements() {
  try {
    DriverLock lock;
    forget_batch_of(*this);
    count_call();
    if (declared_->table() != nullptr) (void)declared_->run(host::Op::kClose);
    declared_.reset();
  } catch (...) {
    // A destructor does not throw. A close that ran out of memory in the
    // driver has abandoned what it could not finish; one that never reached
    // the driver leaves the table to the declaration's detach, below.
  }
}

void Statements::fail(const program::Result& result) const { throw error_of(result, file_, table_); }

program::Result Statements::try_run(host::Op operation, std::vector<std::string> strings,
                                 std::vector<std::intptr_t> words) {
  return run_locked(*this, operation, [&] {
    throw_kept_batch_failure();
    return declared_->run(operation, std::move(strings), std::move(words));
  });
}

program::Result Statements::run_quietly(host::Op operation) {
  DriverLock lock;
  count_call();
  return declared_->run(operation);
}

program::Result Statements::try_run_on_key(host::Op operation, int key, std::vector<std::string> strings,
                                        std::vector<std::intptr_t> words) {
  return run_locked(*this, operation, [&] {
    throw_kept_batch_failure();
    return declared_->run_on_key(operation, key, std::move(strings), std::move(words));
  });
}

program::Result Statements::run(host::Op operation, std::vector<std::string> strings,
                             std::vector<std::intptr_t> words) {
  program::Result result = try_run(operation, std::move(strings), std::move(words));
  if (result.error != 0) fail(result);
  return result;
}

program::Result Statements::run_on_key(host::Op operation, int key, std::vector<std::string> strings,
                                    std::vector<std::intptr_t> words) {
  program::Result result = try_run_on_key(operation, key, std::move(strings), std::move(words));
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
