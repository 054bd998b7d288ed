// The call bracket: what the host runtime is told around every driver call,
// and whether it allows the operation now. The host keeps its own bits of a
// file's state word (its Drv_FCB's) from what it is told here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/driverblocks.h"
#include "host/operations.h"

void Hst$ThreadedFileOpen(HostFCB* file);
void Hst$ThreadedFileClose(HostFCB* file);
// 0 when the operation is allowed now, else the error that refuses it: 37 for
// an operation that needs an open file on a file that is not open.
int _drv_check_state(Drv_FCB* table, Drv_KCB* key, int operation, const char* text,
                     std::int32_t text_length);
// After each call with driver state: the operation, its error and whether
// this call attached the driver state. The host keeps its bits of the state
// word from it: open, streaming, the table lock, and holds and watches.
void _drv_update_state(Drv_FCB* table, Drv_KCB* key, int operation, int error, int attached);
void Hst$activate_drv(HostFCB* file, int access, int a, int b, int c, int d, int e);
void Hst$deactivate_drv(HostFCB* file);
// One traced operation, `ticks` in hundredths of a second: a line in the
// file's trace file (host/traceline.h), which is opened at the first report
// and its handle kept in the Drv_FCB.
void _drv_TraceOp(Drv_FCB* table, Drv_KCB* key, const char* who, int operation, int error,
                  long ticks);

namespace host {

// The host's service calls, as tests and the demo watch them. Recording is off
// unless turned on, so long runs do not grow a log.
struct ServiceCall {
  std::string service;
  HostFCB* file = nullptr;
  int operation = 0;
  int error = 0;
  int value = 0;  // the attached flag, the access code, the event argument
};

void record_service_calls(bool on);
void note_service_call(ServiceCall call);
std::vector<ServiceCall> service_calls();
void clear_service_calls();

// Whether an operation needs an open file (the check of _drv_check_state).
bool needs_open_file(Op operation);

}  // namespace host
