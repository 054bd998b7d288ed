#include "tables/endoperation.h"

#include "pagefile/commit.h"
#include "pagefile/pagefile.h"
#include "pagefile/sharing.h"
#include "tables/memos.h"
#include "tables/opentable.h"

namespace vlr::tables {
namespace {

bool defers(Table& table) {
  const std::uint32_t state_word = table.block().state_word;
  if ((state_word & host::kStateBuildRunning) != 0) return true;
  if ((state_word & host::kStateStreaming) == 0) return false;
  pagefile::PageFile& file = table.file();
  const pagefile::PageCache& cache = file.cache();
  if (cache.changed_count() >= cache.settings().stream_pages) return false;
  if (table.access().deferred >= kDeferOperationsBelow) return false;
  // A stream of reads keeps its reader slot only while its lease lasts.
  return pagefile::access_may_stay(file);
}

void clear_blob_marks(Table& table) {
  if (!table.has_memo_states()) return;
  for (int m = 0; m < table.memo_count(); ++m) {
    if (is_blob(table.memo_descriptor(m))) table.memo(m).touched = false;
  }
}

}  // namespace

HostError flush_table(Table& table) {
  if (!table.has_file()) return HostError::kNone;
  table.access().deferred = 0;
  pagefile::PageFile& file = table.file();
  int error = commit(file);
  int ended = pagefile::end_update(file);
  return host::to_host_error(error != 0 ? error : ended);
}

HostError end_table_operation(Table& table) {
  if (!table.has_file()) return HostError::kNone;
  AccessState& state = table.access();
  if (state.clear_blob_marks) {
    state.clear_blob_marks = false;
    clear_blob_marks(table);
  }
  if (defers(table)) {
    ++state.deferred;
    return HostError::kNone;
  }
  // A read of a walk or lookup that keeps its reader slot for the next.
  if (pagefile::read_run_may_stay(table.file())) return HostError::kNone;
  return flush_table(table);
}

HostError end_operation(host::OpenTable* block) {
  Table* table = Table::of(block);
  return table == nullptr ? HostError::kNone : end_table_operation(*table);
}

}  // namespace vlr::tables
