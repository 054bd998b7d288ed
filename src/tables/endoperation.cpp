#include "tables/endoperation.h"

#include "pagefile/commit.h"
#include "pagefile/pagefile.h"
#include "pagefile/sharing.h"
#include "tables/accessstate.h"
#include "tables/memos.h"
#include "tables/tablestate.h"

namespace vlr {
namespace {

bool defers(const OpenTable* table, const AccessState& state) {
  if ((table->state_word & kStateBuildRunning) != 0) return true;
  return (table->state_word & kStateStreaming) != 0 &&
         table->page_file->cache().changed_count() < kDeferPagesBelow &&
         state.deferred < kDeferOperationsBelow;
}

void clear_blob_marks(OpenTable* table) {
  for (int m = 0; m < table->memo_count; ++m) {
    MemoState* memo = memo_state(table->memos[m]);
    if (memo != nullptr && is_blob(table->memos[m])) memo->touched = false;
  }
}

}  // namespace

int flush_table(OpenTable* table) {
  if (table->page_file == nullptr) return 0;
  if (AccessState* state = access_state(table)) state->deferred = 0;
  PageFile& file = *table->page_file;
  int error = commit(file);
  int ended = end_update(file);
  return error != 0 ? error : ended;
}

int end_table_operation(OpenTable* table) {
  if (table == nullptr || table->page_file == nullptr || !is_open(table)) return 0;
  AccessState* state = access_state(table);
  if (state == nullptr) return flush_table(table);
  if (state->clear_blob_marks) {
    state->clear_blob_marks = false;
    clear_blob_marks(table);
  }
  if (defers(table, *state)) {
    ++state->deferred;
    return 0;
  }
  return flush_table(table);
}

}  // namespace vlr
