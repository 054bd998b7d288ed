/*
 * Links a record into a known leaf directly behind its neighbour, then brings the page's change
 * mark and size account up to date before deciding on a split.
 */
#include "tree/appender.h"

#include "pagefile/corruption.h"
#include "pagefile/pagefile.h"
#include "tree/pagetree.h"
#include "tree/recordtree.h"

namespace vlr {

bool insert_after(PageFile& file, CachedPage& page, const StoredRecord& after, StoredRecord* record) {
  const CorruptionWatch watch(file);
  if (!file.in_update()) {
    // The record already belongs to this function, so it is freed before the error leaves.
    free_record(record);
    raise_corruption(Corruption::kInsertOutsideUpdate);
  }
  tree_insert_at(page.records, record, file.empty_tree(), tree_position(&after) + 1);
  file.mark_changed(page);
  page.accounted_size += record_cost(*record, page.level);
  if (!page_needs_split(page)) return false;
  RecordTree(file).split_if_needed(&page);
  return true;
}

}  // namespace vlr
