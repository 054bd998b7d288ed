#include "host/bracket.h"

#include <atomic>
#include <mutex>

#include "host/hosterror.h"

namespace host {
namespace {

std::atomic<bool> recording{false};
std::mutex log_mutex;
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
  return log();
}

void clear_service_calls() {
  std::lock_guard<std::mutex> lock(log_mutex);
  log().clear();
}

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
  if (host::needs_open_file(static_cast<host::Op>(operation)) && (table->state_word & vlr::kStateOpen) == 0) {
    return host::to_int(host::HostError::kNoDriverState);
  }
  return 0;
}

void _drv_update_state(Drv_FCB* table, Drv_KCB*, int operation, int error, int attached) {
  if (host::recording) {
    host::note_service_call({"_drv_update_state", table == nullptr ? nullptr : table->file,
                             operation, error, attached});
  }
  if (table == nullptr) return;
  const auto op = static_cast<host::Op>(operation);
  if (error == 0 && (op == host::Op::kOpen || op == host::Op::kOpenAlternate)) {
    table->state_word |= vlr::kStateOpen;
  } else if ((error == 0 && op == host::Op::kClose) || op == host::Op::kDetach) {
    table->state_word &= ~(vlr::kStateOpen | vlr::kStateStreaming);
  }
}

void Hst$activate_drv(HostFCB* file, int access, int, int, int, int, int) {
  host::note_service_call({"Hst$activate_drv", file, 0, 0, access});
}

void Hst$deactivate_drv(HostFCB* file) {
  host::note_service_call({"Hst$deactivate_drv", file, 0, 0, 0});
}
