#include "host/bracket.h"

#include <atomic>
#include <mutex>

#include "host/hosterror.h"

namespace host {
namespace {

std::atomic<bool> recording{false};
std::mutex log_mutex;
// Callers hold log_mutex for as long as they use the reference. The vector is built on first use.
std::vector<ServiceCall>& log() {
  static std::vector<ServiceCall> calls;
  return calls;
}


}  // namespace

void record_service_calls(bool on) { recording = on; }

void note_service_call(ServiceCall call) {
  if (!recording) return;
  std::lock_guard<std::mutex> lock(log_mutex);
  log().push_back(std::move(call));
}

std::vector<ServiceCall> service_calls() {
  std::lock_guard<std::mutex> lock(log_mutex);
  // The copy is made while the lock is still held, so the caller can walk it as other threads go
  // on logging.
  return log();
}

void clear_service_calls() {
  std::lock_guard<std::mutex> lock(log_mutex);
  log().clear();
}

// An operation not listed here passes the check on a file that is not open: kOpen has to, and
// kLock, kStream, kHold and kWatch do too.
bool needs_open_file(Op operation) {
  switch (operation) {
    case Op::kAdd: case Op::kAppend: case Op::kDelete: case Op::kGetByKey: case Op::kGetByNumber:
    case Op::kGetByKeyNumber: case Op::kNext: case Op::kRecordNumber: case Op::kRecordNumberInKey:
    case Op::kPut: case Op::kPrevious: case Op::kRelease: case Op::kSetFile: case Op::kSetFileByKey:
    case Op::kSetFileAt: case Op::kSetKey: case Op::kSetKeyAtValue: case Op::kSetKeyAtNumber:
    case Op::kSetKeyAtEntry: case Op::kSkip: case Op::kPutByNumber: case Op::kPosition:
    case Op::kPositionInKey: case Op::kResetFileToPosition: case Op::kResetKeyToPosition:
    case Op::kGetFileAtPosition: case Op::kGetKeyAtPosition:
      return true;
    default:
      return false;
  }
}

}  // namespace host

// The services called on every operation build their record only while
// calls are recorded: a name is a string to allocate.
void Hst$ThreadedFileOpen(HostFCB* file) {
  if (host::recording) host::note_service_call({"Hst$ThreadedFileOpen", file, 0, 0, 0});
}

void Hst$ThreadedFileClose(HostFCB* file) {
  host::note_service_call({"Hst$ThreadedFileClose", file, 0, 0, 0});
}

int _drv_check_state(Drv_FCB* table, Drv_KCB*, int operation, const char*, std::int32_t) {
  if (table == nullptr) return 0;
  if (host::needs_open_file(static_cast<host::Op>(operation)) && (table->state_word & host::kStateOpen) == 0) {
    return host::to_int(host::HostError::kNoDriverState);
  }
  return 0;
}

namespace {

using host::Op;

constexpr std::uint32_t kRecordMarks = host::kStateWatched | host::kStateHeld;
constexpr std::uint32_t kRequests = host::kStateWatchPending | host::kStateHoldPending;
constexpr std::uint32_t kOpenState = host::kStateStreaming | host::kStateLocked | kRecordMarks | kRequests;

bool loads_a_record(Op op) {
  switch (op) {
    case Op::kGetByKey: case Op::kGetByNumber: case Op::kGetByKeyNumber: case Op::kNext:
    case Op::kPrevious: case Op::kGetFileAtPosition: case Op::kGetKeyAtPosition:
      return true;
    default:
      return false;
  }
}

// The host's view of a file after an operation: open, streaming, locked,
// and the holds and watches asked for and taken. A read spends the requests
// and takes them for the record it loads; a read that loads nothing but
// finds no record (33) leaves the current record as it was.
std::uint32_t kept_state(std::uint32_t word, Op op, int error) {
  const bool done = error == 0;
  if (loads_a_record(op)) {
    const std::uint32_t requested = word & kRequests;
    word &= ~kRequests;
    if (done) {
      word &= ~kRecordMarks;
      if ((requested & host::kStateWatchPending) != 0) word |= host::kStateWatched;
      if ((requested & host::kStateHoldPending) != 0) word |= host::kStateHeld;
    } else if (error != host::to_int(host::HostError::kNoRecord)) {
      word &= ~kRecordMarks;
    }
    return word;
  }
  switch (op) {
    case Op::kOpen: case Op::kOpenAlternate:
      return done ? (word & ~kOpenState) | host::kStateOpen : word;
    case Op::kClose:
      return done ? word & ~(host::kStateOpen | kOpenState) : word;
    case Op::kDetach:
      return word & ~(host::kStateOpen | kOpenState);
    case Op::kSkip:
      return word & ~kRequests;
    case Op::kStream:
      return done ? word | host::kStateStreaming : word;
    case Op::kFlushStream:
      return done ? word & ~host::kStateStreaming : word;
    case Op::kLock: case Op::kLockWait:
      return done ? word | host::kStateLocked : word;
    case Op::kUnlock:
      return done ? word & ~host::kStateLocked : word;
    case Op::kWatch:
      return done ? word | host::kStateWatchPending : word;
    case Op::kHold: case Op::kHoldFor:
      return done ? word | host::kStateHoldPending : word;
    case Op::kRelease:
      return done ? word & ~host::kStateHeld : word;
    case Op::kPut: case Op::kPutByNumber:
      return word & ~kRecordMarks;
    case Op::kAdd: case Op::kAppend: case Op::kDelete:
      return done ? word & ~kRecordMarks : word;
    default:
      return word;
  }
}

}  // namespace

void _drv_update_state(Drv_FCB* table, Drv_KCB*, int operation, int error, int attached) {
  if (host::recording) {
    host::note_service_call({"_drv_update_state", table == nullptr ? nullptr : table->file,
                             operation, error, attached});
  }
  if (table == nullptr) return;
  // Copied only when the state attaches; other calls leave the block's flags as they are.
  if (attached != 0 && table->file != nullptr) table->host_flags = table->file->host_flags;
  table->state_word = kept_state(table->state_word, static_cast<host::Op>(operation), error);
}

void Hst$activate_drv(HostFCB* file, int access, int, int, int, int, int) {
  host::note_service_call({"Hst$activate_drv", file, 0, 0, access});
}

void Hst$deactivate_drv(HostFCB* file) {
  host::note_service_call({"Hst$deactivate_drv", file, 0, 0, 0});
}
