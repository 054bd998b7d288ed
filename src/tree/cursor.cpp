#include "tree/cursor.h"

#include <mutex>

#include "pagefile/corruption.h"
#include "pagefile/pagefile.h"
#include "pagefile/pagerecords.h"
#include "pagefile/sharing.h"
#include "tree/ownedrecord.h"
#include "tree/pagetree.h"
#include "tree/recordtree.h"

namespace vlr::tree {

namespace {

bool is_minimum(const pagefile::StoredRecord& record) { return record.key_length == 0; }

// Other cursors standing on a record that is about to go keep a copy of it,
// so that they re-find nothing instead of a freed record.
void detach_others_on(pagefile::CachedPage& page, const pagefile::StoredRecord* record, const pagefile::PageCursorLink* keep) {
  pagefile::PageCursorLink* cursor = page.cursors;
  while (cursor != nullptr) {
    pagefile::PageCursorLink* next = cursor->next_on_page;
    if (cursor != keep && cursor->record == record) {
      pagefile::unlink_cursor(*cursor);
      cursor->page = nullptr;
      cursor->record = pagefile::key_copy(*record);
    }
    cursor = next;
  }
}

}  // namespace

void Cursor::release() {
  if (attached()) {
    pagefile::unlink_cursor(link_);
    link_.page = nullptr;
  } else {
    pagefile::free_record(link_.record);
  }
  link_.record = nullptr;
}

void Cursor::hold_copy_of(const pagefile::StoredRecord& record) {
  pagefile::StoredRecord* copy = pagefile::key_copy(record);
  release();
  link_.record = copy;
}

void Cursor::set(pagefile::StoredRecord* record, pagefile::CachedPage* page) {
  if (page != nullptr && page == link_.page) {
    // A step within the page: the cursor stays on its list.
    link_.record = record;
    return;
  }
  // Leaving one page and joining another under one holding of the latch.
  const std::lock_guard<pagefile::FileLatch> latch(file_.latch());
  if (page != nullptr) {
    release();
    link_.record = record;
    pagefile::attach_cursor(*page, link_);
  } else if (record != nullptr) {
    hold_copy_of(*record);
  } else {
    release();
  }
}

void Cursor::set_inserting(pagefile::StoredRecord* record) {
  OwnedRecord owned(record);  // until the tree takes it: the copy may fail
  const pagefile::CorruptionWatch watch(file_);
  OwnedRecord copy(pagefile::key_copy(*record));
  RecordTree(file_).insert(owned.release());
  release();
  link_.record = copy.release();
}

void Cursor::set_inserting(pagefile::StoredRecord* record, LeafHint& hint) {
  OwnedRecord owned(record);
  const pagefile::CorruptionWatch watch(file_);
  OwnedRecord copy(pagefile::key_copy(*record));
  RecordTree(file_).insert(owned.release(), hint);
  release();
  link_.record = copy.release();
}

pagefile::StoredRecord* Cursor::refind() {
  const pagefile::CorruptionWatch watch(file_);
  pagefile::require_access(file_, pagefile::Corruption::kRefindAccessFailed);
  if (!attached() && link_.record != nullptr) {
    const OwnedRecord copy(link_.record);
    link_.record = nullptr;
    const FoundRecord found = RecordTree(file_).find_exact_with_page(*copy);
    link_.record = found.record;
    pagefile::attach_cursor(*found.page, link_);
  }
  if (link_.record == nullptr || is_minimum(*link_.record)) return nullptr;
  return link_.record;
}

void Cursor::delete_current() {
  const pagefile::CorruptionWatch watch(file_);
  pagefile::StoredRecord* record = refind();
  if (record == nullptr) return;
  pagefile::CachedPage& page = *link_.page;
  pagefile::StoredRecord* previous = pagefile::previous_record(record);
  if (previous != nullptr) {
    // The record is not its page's first, so no separator changes: it goes
    // straight out of the page and the cursor steps back onto its neighbour.
    if (!file_.in_update()) raise_corruption(pagefile::Corruption::kCursorChangeOutsideUpdate);
    detach_others_on(page, record, &link_);
    link_.record = previous;
    tree_remove(page.records, record);
    page.accounted_size -= record_cost(*record, page.level);
    file_.mark_changed(page);
    pagefile::free_record(record);
    return;
  }
  RecordTree tree(file_);
  const OwnedRecord key(pagefile::key_copy(*record));
  pagefile::StoredRecord* before = tree.previous_before(*key);
  if (before != nullptr) {
    hold_copy_of(*before);
  } else {
    release();
    link_.record = pagefile::new_record(0, 0);  // the minimum record's key
  }
  // The walk above may have moved pages through the cache; the record is
  // looked up again by its key rather than trusted by address.
  tree.delete_record(tree.find_exact(*key));
}

void Cursor::write(pagefile::StoredRecord* record) {
  const pagefile::CorruptionWatch watch(file_);
  OwnedRecord owned(record);
  if (!file_.in_update()) raise_corruption(pagefile::Corruption::kCursorWriteOutsideUpdate);
  pagefile::require_access(file_, pagefile::Corruption::kCursorWriteAccessFailed);
  RecordTree tree(file_);
  if (attached()) {
    if (!tree.insert_into_leaf(*link_.page, owned.release())) {
      link_.record = record;
      return;
    }
  } else {
    tree.insert(owned.release());
  }
  hold_copy_of(*record);
  refind();
}

bool Cursor::mark_current_changed() {
  const pagefile::CorruptionWatch watch(file_);
  if (!file_.in_update()) raise_corruption(pagefile::Corruption::kCursorChangeOutsideUpdate);
  if (!attached() || link_.record == nullptr) return false;
  file_.mark_changed(*link_.page);
  return true;
}

}  // namespace vlr::tree
