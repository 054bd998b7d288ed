// Cursors: positions in the record tree that survive changes to it. An
// attached cursor stands on a live record of a leaf page and is on that
// page's cursor list. Whenever the page loses a record, splits or leaves the
// cache, its cursors are detached: each keeps a private key-only copy of its
// record and finds its place again on the next refind.
#pragma once

#include "pagefile/cache.h"
#include "pagefile/pagefile.h"
#include "pagefile/storedrecord.h"

namespace vlr::tree {

class LeafHint;

class Cursor {
 public:
  // Detached and on no record.
  explicit Cursor(pagefile::PageFile& file) : file_(file) {}
  ~Cursor() { clear(); }
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  // The record the cursor stands on, attaching it again if it was detached:
  // nullptr when the record has gone, or when it is the minimum record.
  // Begin access failing is corruption 256.
  pagefile::StoredRecord* refind();

  // Stands on record (nullptr: on nothing). A live record found through
  // find_exact_with_page is given with its leaf page, which attaches the
  // cursor there; without a page the cursor keeps a key copy of record,
  // which stays the caller's, and finds it on the next refind.
  void set(pagefile::StoredRecord* record, pagefile::CachedPage* page = nullptr);
  // Inserts record into the tree (which takes it) and stands on it,
  // detached, through a key copy.
  void set_inserting(pagefile::StoredRecord* record);
  // The same, going to the record's leaf through a remembered one.
  void set_inserting(pagefile::StoredRecord* record, LeafHint& hint);
  void clear() { set(nullptr); }

  // Deletes the current record. The cursor ends on the record before it
  // (on the minimum record, which refind reports as none, when there is
  // none), so that a walk can carry on with next_after.
  void delete_current();

  // Inserts record (the tree takes it) where the cursor stands, which the
  // caller has chosen as the record's place, and stands on it. Needs update
  // mode (else corruption 231) and a current header (else 232).
  void write(pagefile::StoredRecord* record);

  // For a caller that changed data bytes of the current record in place:
  // marks its page changed. Needs update mode (else corruption 337). Answers
  // false, changing nothing, when the cursor is not attached.
  [[nodiscard]] bool mark_current_changed();

  pagefile::PageFile& file() const { return file_; }
  bool attached() const { return link_.page != nullptr; }
  pagefile::CachedPage* page() const { return link_.page; }
  // The record as it stands: live while attached, else the key copy.
  pagefile::StoredRecord* position() const { return link_.record; }

 private:
  // Leaves the page, or frees the key copy; the cursor is then on nothing.
  void release();
  void hold_copy_of(const pagefile::StoredRecord& record);

  pagefile::PageFile& file_;
  pagefile::PageCursorLink link_;
};

}  // namespace vlr::tree
