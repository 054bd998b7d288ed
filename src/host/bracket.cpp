#include "host/bracket.h"

#include <atomic>
#include <mutex>

namespace host {
namespace {

std::atomic<bool> recording{false};
std::mutex log_mutex;
std::vector<ServiceCall>& log() {
  static std::vector<ServiceCall> calls;
  return calls;
}

constexpr int kNotOpen = 37;
constexpr int kOpen = 25;
constexpr int kOpenShared = 48;
constexpr int kClose = 7;
constexpr int kDetach = 104;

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

bool needs_open_file(int operation) {
  switch (operation) {
    case 1: case 4: case 11: case 15: case 16: case 17: case 24: case 27: case 28:
    case 30: case 31: case 36: case 41: case 42: case 43: case 44: case 45: case 46:
    case 47: case 49: case 54: case 61: case 62: case 63: case 64: case 66: case 67:
      return true;
    default:
      return false;
  }
}

}  // namespace host

void Hst$ThreadedFileOpen(HostFCB* file) {
  host::note_service_call({"Hst$ThreadedFileOpen", file, 0, 0, 0});
}

void Hst$ThreadedFileClose(HostFCB* file) {
  host::note_service_call({"Hst$ThreadedFileClose", file, 0, 0, 0});
}

int _drv_check_state(Drv_FCB* table, Drv_KCB*, int operation, const char*, std::int32_t) {
  if (table == nullptr) return 0;
  if (host::needs_open_file(operation) && (table->state_word & vlr::kStateOpen) == 0) {
    return host::kNotOpen;
  }
  return 0;
}

void _drv_update_state(Drv_FCB* table, Drv_KCB*, int operation, int error, int attached) {
  host::note_service_call({"_drv_update_state", table == nullptr ? nullptr : table->file,
                           operation, error, attached});
  if (table == nullptr) return;
  if (error == 0 && (operation == host::kOpen || operation == host::kOpenShared)) {
    table->state_word |= vlr::kStateOpen;
  } else if ((error == 0 && operation == host::kClose) || operation == host::kDetach) {
    table->state_word &= ~(vlr::kStateOpen | vlr::kStateStreaming);
  }
}

void Hst$activate_drv(HostFCB* file, int access, int, int, int, int, int) {
  host::note_service_call({"Hst$activate_drv", file, 0, 0, access});
}

void Hst$deactivate_drv(HostFCB* file) {
  host::note_service_call({"Hst$deactivate_drv", file, 0, 0, 0});
}

void _drv_TraceOp(Drv_FCB* table, Drv_KCB*, const char*, int operation, int error, long ticks) {
  host::note_service_call({"_drv_TraceOp", table == nullptr ? nullptr : table->file, operation,
                           error, static_cast<int>(ticks)});
}
