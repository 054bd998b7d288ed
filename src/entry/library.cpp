// The library's start and end routines, run through the host as a loader
// would on process attach and detach.
#include "entry/driver.h"
#include "entry/remote.h"
#include "host/runtime.h"
#include "host/statements.h"

namespace vlr {
namespace {

constexpr int kStart = 0;

// The table picker's queue of table names.
constexpr const char* kPickerQueue = "ITMLIST:ITMNAME";

void host_services(int phase) {
  if (phase == kStart) {
    Hst$init();
  } else {
    Hst$FREEqueue(kPickerQueue);
  }
}

void remote_registry(int phase) {
  if (phase == kStart) {
    create_remote_registry();
  } else {
    destroy_remote_registry();
  }
}

// The transaction group is set up here by the part that owns it; until then
// it holds nothing.
void transaction_group(int) {}

constexpr InitRoutine kRoutines[] = {&host_services, &remote_registry, &transaction_group};

}  // namespace

void vlr_library_start() {
  host::load_driver(&VLR_DrvReg);
  __sysinit(kRoutines, 3);
}

void vlr_library_end() { __systerm(); }

}  // namespace vlr
