#include "tables/metadata.h"

#include <cstring>

#include "pagefile/pagefile.h"
#include "pagefile/sharing.h"
#include "pagefile/bytecoding.h"
#include "tables/datarecords.h"
#include "tables/opentable.h"
#include "tree/cursor.h"
#include "tree/recordtree.h"

namespace vlr::tables {
namespace {

tree::Cursor* cursor_of(Table& table, int index) {
  if (index == kTableIndex || index >= table.key_count()) return table.metadata_cursor();
  return static_cast<tree::Cursor*>(table.key(index).cursor);
}

// The index's metadata record through its cursor, or nullptr.
pagefile::StoredRecord* fetch(Table& table, int index) {
  tree::Cursor* cursor = cursor_of(table, index);
  if (cursor == nullptr) return nullptr;
  pagefile::StoredRecord* record = cursor->refind();
  if (record == nullptr || record->data_length() < kMetadataDataLength) return nullptr;
  return record;
}

void aim(tree::Cursor* cursor, std::uint32_t table, int index) {
  if (cursor == nullptr) return;
  tree::OwnedRecord key = metadata_record(table, index);
  key->total_length = key->key_length;
  cursor->set(key.get());
}

pagefile::StoredRecord* fetch_or_make(Table& table, int index) {
  if (pagefile::StoredRecord* record = fetch(table, index)) return record;
  pagefile::PageFile& file = file_of_index(table, index);
  if (!file.in_update()) pagefile::begin_update(file);
  tree::RecordTree(file).insert(metadata_record(table.number(), index).release());
  aim(cursor_of(table, index), table.number(), index);
  return fetch(table, index);
}

// Changes one value of the index's metadata record in place. The record is
// fetched in update mode and its page marked changed before the bytes
// change: a refind that finds the record leaves the cursor attached to the
// record's page, and nothing between it and the mark loads or drops a
// page, so a change never sits in a page the cache does not know changed.
void write_value(Table& table, int index, std::uint32_t at, std::uint32_t value) {
  pagefile::StoredRecord* record = fetch(table, index);
  if (record == nullptr || pagefile::get32(record->data() + at) == value) return;
  pagefile::PageFile& file = file_of_index(table, index);
  if (!file.in_update()) {
    pagefile::begin_update(file);  // which may drop the cache: the record is fetched again
    record = fetch(table, index);
  }
  if (record == nullptr || !cursor_of(table, index)->mark_current_changed()) return;
  pagefile::put32(record->data() + at, value);
}

}  // namespace

tree::OwnedRecord metadata_record(std::uint32_t table, int index) {
  tree::OwnedRecord record(pagefile::new_record(kMetadataKeyLength, kMetadataDataLength));
  pagefile::put32_be(record->bytes(), table);
  record->bytes()[4] = REC_METADATA;
  record->bytes()[5] = static_cast<std::uint8_t>(index);
  std::memset(record->data(), 0, kMetadataDataLength);
  return record;
}

void insert_fresh_metadata(Table& table) {
  std::uint32_t number = table.number();
  tree::RecordTree(table.file()).insert(metadata_record(number, kTableIndex).release());
  for (int k = 0; k < table.key_count(); ++k) {
    tree::RecordTree(file_of_index(table, k)).insert(metadata_record(number, k).release());
  }
  aim_metadata_cursors(table);
}

void insert_fresh_key_metadata(Table& table, int k) {
  tree::RecordTree(file_of_index(table, k)).insert(metadata_record(table.number(), k).release());
  aim(cursor_of(table, k), table.number(), k);
}

void aim_metadata_cursors(Table& table) {
  std::uint32_t number = table.number();
  aim(table.metadata_cursor(), number, kTableIndex);
  for (int k = 0; k < table.key_count(); ++k) aim(cursor_of(table, k), number, k);
}

std::uint32_t count_add(Table& table, int index, std::int32_t delta) {
  pagefile::StoredRecord* record = fetch(table, index);
  if (record == nullptr) return 0;
  std::uint32_t count = pagefile::get32(record->data() + kMetadataCountAt) + static_cast<std::uint32_t>(delta);
  if (delta != 0) write_value(table, index, kMetadataCountAt, count);
  return count;
}

std::uint32_t second_get(Table& table, int index) {
  pagefile::StoredRecord* record = fetch_or_make(table, index);
  return record == nullptr ? 0 : pagefile::get32(record->data() + kMetadataSecondAt);
}

void second_set(Table& table, int index, std::uint32_t value) {
  if (fetch_or_make(table, index) != nullptr) write_value(table, index, kMetadataSecondAt, value);
}

void second_lower(Table& table, int index, std::uint32_t number) {
  pagefile::StoredRecord* record = fetch_or_make(table, index);
  if (record == nullptr) return;
  if (lowers(pagefile::get32(record->data() + kMetadataSecondAt), number)) {
    write_value(table, index, kMetadataSecondAt, number);
  }
}

}  // namespace vlr::tables
