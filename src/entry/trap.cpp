#include "entry/trap.h"

#include "host/errorstate.h"
#include "host/runtime.h"
#include "index/progress.h"
#include "pagefile/commitgroup.h"
#include "pagefile/locking.h"
#include "pagefile/pagefile.h"
#include "tables/opentable.h"

namespace vlr::entry {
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

host::HostError trap_delivered(tables::Call& call, int value) {
  host::OpenTable* table = call.file->open_table;
  if (table == nullptr) return host::HostError::kNoDriverState;
  // A build the host abandoned found no corruption: later operations have
  // nothing to report.
  if (value != index::kBuildAbandoned) table->pending_corruption = value;
  if ((table->state_word & host::kStateBuildRunning) != 0) {
    Hst$seterror(host::to_int(host::HostError::kFileError));
    Wsl$DoEvent(host::kEventBuildDone, 1);
  }
  return host::HostError::kFileError;
}

// An insert cut short may have left a page split half done or a record half
// placed: no commit may take such a tree, neither the one at the end of the
// operation, nor a stream's flush, nor a group's commit. So the update goes
// as after a corruption, with every change since the last commit; a group
// that holds the file goes whole, so that no member commits without it. The
// file stays as its last commit left it.
host::HostError trap_out_of_memory(tables::Call& call) {
  host::OpenTable* block = call.file->open_table;
  tables::Table* table = block == nullptr ? nullptr : tables::Table::of(block);
  if (table != nullptr && table->has_file()) {
    pagefile::PageFile& file = table->file();
    if (file.sharing().group_member) {
      pagefile::group_abandon();
    } else if (file.in_update() || file.sharing().changed) {
      abandon(file);
    }
  }
  return host::HostError::kOutOfMemory;
}

}  // namespace vlr::entry
