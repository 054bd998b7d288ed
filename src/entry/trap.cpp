/*
 * Keeps a per-thread count of nested entry calls and turns a delivered corruption value into the
 * operation's error.
 */
#include "entry/trap.h"

#include "host/errors.h"
#include "host/runtime.h"
#include "index/progress.h"

namespace vlr {
namespace {

thread_local int running_calls = 0;

}  // namespace

ErrorTrap::ErrorTrap() : caller_depth_(running_calls) { ++running_calls; }

ErrorTrap::~ErrorTrap() { restore(); }

void ErrorTrap::restore() {
  if (restored_) return;
  // Puts back the saved depth rather than subtracting one; restored_ makes a second call do
  // nothing.
  running_calls = caller_depth_;
  restored_ = true;
}

int ErrorTrap::depth() { return running_calls; }

HostError trap_delivered(Call& call, int value) {
  OpenTable* table = call.file->open_table;
  if (table == nullptr) return HostError::kNoDriverState;
  // A build the host abandoned found no corruption: later operations have
  // nothing to report.
  if (value != build::kBuildAbandoned) table->pending_corruption = value;
  if ((table->state_word & kStateBuildRunning) != 0) {
    // Set before the event is raised, so its handler can already read the error.
    Hst$seterror(host::to_int(HostError::kFileError));
    Wsl$DoEvent(host::kEventBuildDone, 1);
  }
  return HostError::kFileError;
}

}  // namespace vlr
