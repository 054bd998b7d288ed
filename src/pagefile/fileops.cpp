#include "pagefile/fileops.h"

#include "pagefile/corruption.h"
#include "pagefile/pagefile.h"
#include "pagefile/regions.h"
#include "pagefile/sharing.h"

namespace vlr {
namespace {

// A file left longer than its logical end holds nothing anyone reads, so a
// cut that fails harms nobody.
void cut_at_end(PageFile& file) {
  static_cast<void>(file.os_file().truncate(logical_end(file.header())));
}

}  // namespace

std::uint32_t issue_number(PageFile& file) {
  const CorruptionWatch watch(file);
  if (!file.in_update()) raise_corruption(Corruption::kNumberOutsideUpdate);
  require_access(file, Corruption::kNumberAccessFailed);
  file.set_changed();
  return file.header().advance_number();
}

void set_number(PageFile& file, std::uint32_t number) { file.header().set_number(number); }

void truncate_to_end(PageFile& file) {
  const CorruptionWatch watch(file);
  // A damaged file is left as long as it is: its logical end may be wrong.
  if (file.sharing().group_member || file.corruption_met() != 0) return;
  require_access(file, Corruption::kTruncateAccessFailed);
  if (file.header().journal_pending()) {
    // A pending journal lies beyond the logical end, and a reader only
    // follows it: the cut waits until an updater has settled it, which
    // this process becomes for the moment, under the writer's lock.
    const bool reading = file.sharing().read_mode;
    if (reading) begin_update(file);
    const bool settled = begin_access(file, true) == Access::kGranted &&
                         !file.header().journal_pending();
    if (settled) cut_at_end(file);
    if (reading) static_cast<void>(end_update(file));  // nothing changed: nothing to commit
    return;
  }
  cut_at_end(file);
}

std::uint64_t file_length(PageFile& file) { return file.os_file().length(); }

int delete_file(PageFile& file) {
  file.sharing().changed = false;
  return host::to_int(host::host_error_of(file.os_file().remove()));
}

}  // namespace vlr
