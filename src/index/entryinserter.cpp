#include "index/entryinserter.h"

#include "pagefile/corruption.h"
#include "pagefile/pagefile.h"
#include "pagefile/sharing.h"
#include "tables/keyvalue.h"
#include "tree/appender.h"
#include "tree/recordtree.h"

namespace vlr::index {

using pagefile::CachedPage;
using tree::OwnedRecord;
using tree::RecordTree;
using pagefile::StoredRecord;

bool EntryInserter::belongs_after_cursor(const pagefile::StoredRecord& entry) const {
  if (!positioned_) return false;
  const pagefile::StoredRecord* last = cursor_.position();
  if (last == nullptr || pagefile::compare_records(entry, *last) <= 0) return false;
  return bound_ == nullptr || pagefile::compare_records(entry, *bound_) < 0;
}

EntryInserter::Outcome EntryInserter::insert(OwnedRecord entry) {
  if (!belongs_after_cursor(*entry)) return insert_searching(std::move(entry));
  // Nothing lies between the cursor's record and the bound but what this
  // inserter put there, so the entry has no equal and its place is the
  // cursor's page.
  pagefile::require_access(file_, pagefile::Corruption::kCursorWriteAccessFailed);
  if (!cursor_.attached()) {
    cursor_.write(entry.release());
    return Outcome{true, 0};
  }
  // The entry follows the cursor's record in its page, in key order too.
  pagefile::CachedPage* page = cursor_.page();
  pagefile::StoredRecord* placed = entry.release();
  if (tree::insert_after(file_, *page, *cursor_.position(), placed)) {
    cursor_.set(placed);
    cursor_.refind();
  } else {
    cursor_.set(placed, page);
  }
  return Outcome{true, 0};
}

EntryInserter::Outcome EntryInserter::insert_searching(OwnedRecord entry) {
  RecordTree tree(file_);
  const tree::FoundRecord found = tree.find_exact_with_page(*entry);
  if (found.record != nullptr) {
    const std::uint32_t existing = tables::entry_record_number(*found.record);
    stand_on(found.record, found.page);
    return Outcome{false, existing};
  }
  if (!file_.in_update()) tree.insert(entry.release());  // refused: corruption 1194
  pagefile::StoredRecord* placed = entry.release();
  const bool split = tree.insert_into_leaf(*found.page, placed);
  stand_on(placed, split ? nullptr : found.page);
  return Outcome{true, 0};
}

void EntryInserter::stand_on(pagefile::StoredRecord* record, pagefile::CachedPage* page) {
  if (page != nullptr) {
    cursor_.set(record, page);
  } else {
    cursor_.set(record);
    cursor_.refind();
  }
  // From here on the record is reached through the cursor, which survives
  // the search for the successor moving pages through the cache.
  const pagefile::StoredRecord* here = cursor_.position();
  positioned_ = here != nullptr;
  if (!positioned_) return;
  pagefile::StoredRecord* next = RecordTree(file_).next_after(*here);
  bound_.reset(next != nullptr ? pagefile::key_copy(*next) : nullptr);
}

}  // namespace vlr::index
