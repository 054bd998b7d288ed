/*
 * Turns the known neighbour into an in-page position, so the record enters the leaf by rank, then
 * books its cost before testing for a split.
 */
#include "tree/appender.h"

#include "pagefile/corruption.h"
#include "pagefile/pagefile.h"
#include "tree/pagetree.h"
#include "tree/recordtree.h"

namespace vlr::tree {

bool insert_after(pagefile::PageFile& file, pagefile::CachedPage& page, const pagefile::StoredRecord& after, pagefile::StoredRecord* record) {
  const pagefile::CorruptionWatch watch(file);
  if (!file.in_update()) {
    pagefile::free_record(record);
    raise_corruption(pagefile::Corruption::kInsertOutsideUpdate);
  }
  // With after at position 4, the record goes in at 5.
  tree_insert_at(page.records, record, file.empty_tree(), tree_position(&after) + 1);
  file.mark_changed(page);
  page.accounted_size += record_cost(*record, page.level);
  if (!page_needs_split(page)) return false;
  RecordTree(file).split_if_needed(&page);
  return true;
}

}  // namespace vlr::tree
