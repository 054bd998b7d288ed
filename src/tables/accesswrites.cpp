// Writing records of an open table: add (with its keys, or with every key
// left to a later build), rewrite of the current record with the watch
// check, and delete.
#include <algorithm>
#include <cstring>

#include "pagefile/pagefile.h"
#include "pagefile/sharing.h"
#include "tables/datarecords.h"
#include "tables/endoperation.h"
#include "tables/keymaintain.h"
#include "tables/memos.h"
#include "tables/metadata.h"
#include "tables/oemtext.h"
#include "tables/opentable.h"
#include "tables/tablewalks.h"
#include "tree/cursor.h"
#include "tree/recordtree.h"

namespace vlr::tables {
namespace {

// The stored form of a host-form buffer: text fields in OEM when the table says so.
tree::OwnedRecord data_record_of(Table& table, std::uint32_t number, const std::uint8_t* buffer) {
  tree::OwnedRecord data = data_key(table.number(), number, static_cast<std::uint32_t>(table.record_length()));
  std::memcpy(data->data(), buffer, table.record_length());
  if (table.stores_oem()) to_oem(table.block(), data->data());
  return data;
}

// The stored record in host form into destination; false when it is gone.
bool read_stored(Table& table, std::uint32_t number, std::uint8_t* destination) {
  pagefile::StoredRecord* data = find_data_near_last(table, number).record;
  if (data == nullptr) return false;
  const std::size_t length = table.record_length();
  const std::size_t stored = std::min<std::size_t>(length, data->data_length());
  std::memcpy(destination, data->data(), stored);
  std::memset(destination + stored, 0, length - stored);
  if (table.stores_oem()) from_oem(table.block(), destination);
  return true;
}

HostError add_record(Table& table, bool append) {
  if (!table.has_file()) return HostError::kNoDriverState;
  AccessState& state = table.access();
  state.clear_blob_marks = true;
  pagefile::PageFile& file = table.file();
  pagefile::begin_update(file);
  const std::uint32_t number = issue_record_number(table);
  if (HostError error = maintain_keys(table, table.record(), nullptr, number, append, table.key_count());
      error != HostError::kNone) {
    return error;
  }
  table.forget_hold();
  std::memcpy(table.saved_copy(), table.record(), table.record_length());
  table.data_cursor()->set_inserting(data_record_of(table, number, table.record()).release(),
                                     leaf_hint_of(table, REC_DATA));
  state.current = number;
  if (count_add(table, kTableIndex, 1) == 0) {
    // The table was removed by another process: take back what was written.
    delete_table_records(file, table.number());
    state.current = 0;
    return HostError::kAccessDenied;
  }
  return write_new_memos(table, number);
}

// The rewrite itself, with the record's lock taken: the watch check, the
// keys and data record when the buffer changed, and the memos.
HostError rewrite(Table& table, AccessState& state) {
  const std::size_t length = table.record_length();
  if (!read_stored(table, state.current, table.stored_copy())) return HostError::kNoRecord;
  if (state.watched) {
    bool changed = std::memcmp(table.stored_copy(), table.saved_copy(), length) != 0;
    if (!changed && !state.memos_not_read) changed = memos_changed_since_read(table, state.current);
    if (changed) return HostError::kRecordChanged;
  }
  if (std::memcmp(table.record(), table.stored_copy(), length) != 0) {
    HostError error =
        maintain_keys(table, table.record(), table.stored_copy(), state.current, false, table.key_count());
    if (error != HostError::kNone) return error;
    std::memcpy(table.saved_copy(), table.record(), length);
    tree::OwnedRecord data = data_record_of(table, state.current, table.record());
    const tree::FoundRecord stored = find_data_near_last(table, state.current);
    tree::RecordTree(table.file()).replace(stored.record, stored.page, data.release());
  }
  if (!state.memos_not_read) {
    if (HostError error = rewrite_memos(table, state.current); error != HostError::kNone) return error;
  }
  return end_table_operation(table);
}

// The start of a change to the current record: the BLOBs' marks are cleared
// after it and the file goes into update; kNoRecord without a current record.
HostError begin_change_of_current(Table& table) {
  if (!table.has_file()) return HostError::kNoDriverState;
  table.access().clear_blob_marks = true;
  pagefile::begin_update(table.file());
  return table.access().current == 0 ? HostError::kNoRecord : HostError::kNone;
}

}  // namespace

HostError Table::add() { return add_record(*this, false); }

HostError Table::append() { return add_record(*this, true); }

HostError Table::put() {
  if (HostError error = begin_change_of_current(*this); error != HostError::kNone) return error;
  pagefile::PageFile& data_file = file();
  const std::uint32_t lock = pagefile::record_lock_number(access_.current);
  if (!access_.held && pagefile::lock_numbered(data_file, lock) != 0) {
    access_.watched = false;
    return HostError::kAccessDenied;
  }
  HostError error = rewrite(*this, access_);
  pagefile::unlock_numbered(data_file, lock);
  access_.held = false;
  access_.watched = false;
  return error;
}

HostError Table::put_by_number(std::uint32_t number) {
  if (!has_file()) return HostError::kNoDriverState;
  forget_hold();
  access_.current = number;
  return put();
}

HostError Table::delete_current() {
  if (HostError error = begin_change_of_current(*this); error != HostError::kNone) return error;
  pagefile::PageFile& data_file = file();
  const std::uint32_t number = access_.current;
  if (!access_.held) {
    if (pagefile::lock_numbered(data_file, pagefile::record_lock_number(number)) != 0) return HostError::kNoRecord;
    access_.held = true;
    access_.held_number = number;
  }
  if (!read_stored(*this, number, saved_copy())) {
    forget_hold();
    return HostError::kNoRecord;
  }
  const tree::FoundRecord stored = find_data_near_last(*this, number);
  tree::RecordTree(data_file).delete_record(stored.record, stored.page);
  (void)maintain_keys(*this, nullptr, saved_copy(), number, false, key_count());
  count_add(*this, kTableIndex, -1);
  delete_memos(*this, number);
  forget_hold();
  return HostError::kNone;
}

}  // namespace vlr::tables
