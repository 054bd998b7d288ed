#include "pagefile/fileops.h"

#include "pagefile/corruption.h"
#include "pagefile/locking.h"
#include "pagefile/pagefile.h"
#include "pagefile/regions.h"
#include "pagefile/sharing.h"

namespace vlr::pagefile {
namespace {

// A file left longer than its logical end holds nothing anyone reads, so a
// cut that fails harms nobody. A file shorter than its logical end (a new
// one, whose first commit is still to come) is left alone: lengthening it
// would write a header of zeros where none was.
void cut_at_end(PageFile& file) {
  const std::uint64_t end = logical_end(file.header());
  if (file.os_file().length() > end) static_cast<void>(file.os_file().truncate(end));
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
  // The cut gives back the area beyond the logical end, where a journal
  // lies. Only an updater settles a pending one, and a journal settled
  // under a reader is still being followed until the reader's operation
  // ends: so the cut is made as an updater, holding every reader slot as a
  // commit does.
  SharingState& s = file.sharing();
  const bool reading = s.read_mode;
  if (reading) begin_update(file);
  require_access(file, Corruption::kTruncateAccessFailed);
  if (!file.header().journal_pending()) {
    const bool must_take_readers = (s.shared || s.deny_write) && !s.readers_held;
    if (!must_take_readers) {
      cut_at_end(file);
    } else if (lock_all_readers(file).ok()) {
      cut_at_end(file);
      release_all_readers(file);
    }
  }
  if (reading) static_cast<void>(end_update(file));  // nothing changed: nothing to commit
}

std::uint64_t file_length(PageFile& file) { return file.os_file().length(); }

int delete_file(PageFile& file) {
  file.sharing().changed = false;
  return host::to_int(host::host_error_of(file.os_file().remove()));
}

}  // namespace vlr::pagefile
