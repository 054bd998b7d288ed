// Inserting a key's entries in key order. An index build hands its entries
// over sorted, so each one nearly always belongs right after the one placed
// before it. The inserter keeps a cursor on the record it placed (or found)
// last and a copy of the key of the record that followed it in the tree:
// an entry that sorts between the two has no equal in the tree and belongs
// in the cursor's page, so it goes straight in. Only an entry beyond that
// bound, or equal to the last one, is looked up from the root.
#pragma once

#include <cstdint>

#include "pagefile/pagefile.h"
#include "tree/cursor.h"
#include "tree/ownedrecord.h"

namespace vlr::index {

class EntryInserter {
 public:
  explicit EntryInserter(pagefile::PageFile& file) : file_(file), cursor_(file) {}
  EntryInserter(const EntryInserter&) = delete;
  EntryInserter& operator=(const EntryInserter&) = delete;

  struct Outcome {
    bool inserted;
    std::uint32_t existing_record;  // when not inserted: the record number the equal entry ends with
  };

  // Inserts entry unless a record with the same key is already in the tree;
  // that record's number is then answered and entry is dropped. Needs
  // update mode (else corruption 1194).
  Outcome insert(tree::OwnedRecord entry);

 private:
  bool belongs_after_cursor(const pagefile::StoredRecord& entry) const;
  Outcome insert_searching(tree::OwnedRecord entry);
  // Stands on record, a live record of the tree, and notes what follows it.
  void stand_on(pagefile::StoredRecord* record, pagefile::CachedPage* page);

  pagefile::PageFile& file_;
  tree::Cursor cursor_;
  bool positioned_ = false;  // the cursor and the bound describe a place
  tree::OwnedRecord bound_;   // key of the record after the cursor's; nullptr: none
};

}  // namespace vlr::index
