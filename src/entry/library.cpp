// The library's start and end routines, run through the host as a loader
// would on process attach and detach.
#include "entry/driver.h"
#include "entry/remotefiles.h"
#include "host/runtime.h"
#include "pagefile/commitgroup.h"
#include "tables/openfiles.h"

namespace vlr::entry {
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

// A group left open when the library ends commits nothing: its members
// forget their changes, and the files whose tables closed meanwhile close.
void transaction_group(int) {
  pagefile::reset_group();
  tables::close_files_left_by_group();
}

constexpr InitRoutine kRoutines[] = {&host_services, &remote_registry, &transaction_group};

}  // namespace

void vlr_library_start() { __sysinit(kRoutines, 3); }

void vlr_library_end() { __systerm(); }

}  // namespace vlr::entry
