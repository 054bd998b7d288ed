/*
 * Finds a table's records by building a probe key and searching the tree of the right file, then
 * checking that the answer still belongs to the same table and kind. Because one file holds the
 * records of several tables and kinds side by side, a neighbour search can run over the border,
 * and that check turns such an answer into nullptr. Exact lookups of rows first try the leaf
 * remembered in the table's access state and go down the tree only when that leaf cannot decide.
 */
#include "tables/datarecords.h"

#include <cstddef>
#include <cstring>

#include "pagefile/fileops.h"
#include "pagefile/pagefile.h"
#include "pagefile/pagerecords.h"
#include "pagefile/sharing.h"
#include "pagefile/bytecoding.h"
#include "tables/opentable.h"
#include "tree/cursor.h"
#include "tree/leafhint.h"
#include "tree/pagetree.h"
#include "tree/recordtree.h"

namespace vlr::tables {
// The lengths are tested first, so a key shorter than the prefix gives false and is not read past
// its end.
bool same_table_and_kind(const pagefile::StoredRecord& a, const pagefile::StoredRecord& b) {
  return a.key_length >= kTablePrefixLength && b.key_length >= kTablePrefixLength &&
         std::memcmp(a.bytes(), b.bytes(), kTablePrefixLength) == 0;
}

namespace {

void put_data_key(std::uint8_t* bytes, std::uint32_t table, std::uint32_t record_number) {
  pagefile::put32_be(bytes, table);
  bytes[4] = REC_DATA;
  pagefile::put32_be(bytes + 5, record_number);
}

}  // namespace

tree::OwnedRecord data_key(std::uint32_t table, std::uint32_t record_number, std::uint32_t data_length) {
  tree::OwnedRecord record(pagefile::new_record(kDataKeyLength, data_length));
  put_data_key(record->bytes(), table, record_number);
  return record;
}

std::uint32_t record_number_of(const pagefile::StoredRecord& data_record) {
  return pagefile::get32_be(data_record.bytes() + 5);
}

std::uint32_t issue_record_number(Table& table) { return pagefile::issue_number(table.file()); }

pagefile::PageFile& file_of_index(Table& table, int index) {
  // REC_DATA is singled out, and other type bytes at or above the key count also mean the table's
  // file. A key without a file of its own shares that file.
  if (index == REC_DATA || index >= table.key_count()) return table.file();
  pagefile::PageFile* key_file = static_cast<pagefile::PageFile*>(table.key(index).page_file);
  return key_file != nullptr ? *key_file : table.file();
}

tree::LeafHint& leaf_hint_of(Table& table, int index) {
  // Data takes slot 0 and key k slot k + 1, so key 0 uses slot 1. The hints are held by pointer,
  // so a reference handed out earlier survives a resize of the vector.
  const std::size_t slot = index == REC_DATA ? 0 : static_cast<std::size_t>(index) + 1;
  std::vector<std::unique_ptr<tree::LeafHint>>& hints = table.access().leaf_hints;
  if (hints.size() <= slot) hints.resize(slot + 1);
  if (!hints[slot]) hints[slot] = std::make_unique<tree::LeafHint>();
  return *hints[slot];
}

pagefile::StoredRecord* find_near(pagefile::PageFile& file, const pagefile::StoredRecord& probe, Search mode) {
  tree::RecordTree tree(file);
  pagefile::StoredRecord* found = nullptr;
  switch (mode) {
    // An exact match has the probe's whole key, so it needs no check of the prefix.
    case Search::kExact: return tree.find_exact(probe);
    case Search::kForward: found = tree.next_after(probe); break;
    case Search::kBackward: found = tree.previous_before(probe); break;
  }
  return found != nullptr && same_table_and_kind(*found, probe) ? found : nullptr;
}

pagefile::StoredRecord* find_kind(Table& table, int index, Search direction) {
  tree::OwnedRecord probe(pagefile::new_record(kTablePrefixLength, 0));
  pagefile::put32_be(probe->bytes(), table.number());
  probe->bytes()[4] = static_cast<std::uint8_t>(index);
  pagefile::PageFile& file = file_of_index(table, index);
  if (direction != Search::kBackward) return find_near(file, *probe, Search::kForward);
  // The last record before table number + index + 1 must still carry index.
  probe->bytes()[4] = static_cast<std::uint8_t>(index + 1);
  pagefile::StoredRecord* found = tree::RecordTree(file).previous_before(*probe);
  // The wanted type byte is put back, since the probe now serves as the pattern for the
  // comparison.
  probe->bytes()[4] = static_cast<std::uint8_t>(index);
  return found != nullptr && same_table_and_kind(*found, *probe) ? found : nullptr;
}

tree::FoundRecord find_data_near_last(Table& table, std::uint32_t number) {
  pagefile::PageFile& file = table.file();
  AccessState& state = table.access();
  // The cursor belongs to one file, so it is made anew when the table's file is a different
  // object.
  if (!state.data_leaf || &state.data_leaf->file() != &file) {
    state.data_leaf = std::make_unique<tree::Cursor>(file);
  }
  tree::Cursor& leaf = *state.data_leaf;
  // The probe lives here: a record's bytes follow its fields.
  struct DataProbe {
    pagefile::StoredRecord record;
    std::uint8_t key[kDataKeyLength];
  } probe_bytes;
  static_assert(offsetof(DataProbe, key) == sizeof(pagefile::StoredRecord));
  pagefile::StoredRecord* const probe = &probe_bytes.record;
  // Both lengths are equal because the probe has a key and no data.
  probe->key_length = probe->total_length = kDataKeyLength;
  put_data_key(probe->bytes(), table.number(), number);
  // The header is made current first: a commit of another process drops
  // the leaf with every other page.
  pagefile::require_access(file, pagefile::Corruption::kRootAccessFailed);
  // Tested only after the access check above, which may have detached the cursor.
  if (leaf.attached()) {
    pagefile::CachedPage* page = leaf.page();
    // A walk in a key that follows the record numbers wants the next one.
    if (pagefile::StoredRecord* at = leaf.position()) {
      pagefile::StoredRecord* next = pagefile::next_record(at);
      if (next != nullptr && pagefile::compare_records(*next, *probe) == 0) {
        leaf.set(next, page);
        return {next, page};
      }
    }
    pagefile::StoredRecord* first = pagefile::first_record(page->records);
    pagefile::StoredRecord* last = pagefile::last_record(page->records);
    // Inside this range the leaf's answer is final: with first 10 and last 20, a missing 15 is in
    // no other leaf. The result then has a null record but a page, so callers must test the
    // record.
    if (first != nullptr && pagefile::compare_records(*first, *probe) <= 0 &&
        pagefile::compare_records(*probe, *last) <= 0) {
      pagefile::StoredRecord* data = tree::tree_find(page->records, *probe);
      if (data != nullptr) leaf.set(data, page);
      return {data, page};
    }
  }
  const tree::FoundRecord found = tree::RecordTree(file).find_exact_with_page(*probe);
  // Only a hit moves the cursor; after a miss the remembered leaf stays for the next lookup.
  if (found.record != nullptr) leaf.set(found.record, found.page);
  return found;
}

pagefile::StoredRecord* find_data(Table& table, std::uint32_t number, Search mode) {
  tree::OwnedRecord probe = data_key(table.number(), number);
  return find_near(table.file(), *probe, mode);
}

}  // namespace vlr::tables
