#include "tables/accesswrites.h"

#include <cstring>

#include "pagefile/pagefile.h"
#include "pagefile/sharing.h"
#include "tables/access.h"
#include "tables/accessstate.h"
#include "tables/datarecords.h"
#include "tables/endoperation.h"
#include "tables/keymaintain.h"
#include "tables/memos.h"
#include "tables/metadata.h"
#include "tables/oemtext.h"
#include "tables/tablestate.h"
#include "tables/tablewalks.h"
#include "tree/cursor.h"
#include "tree/recordtree.h"

namespace vlr {
namespace {

constexpr int kOutOfMemory = 8;

std::size_t record_length(const OpenTable* table) { return static_cast<std::size_t>(table->record_length); }

// The stored form of a host-form buffer: text fields in OEM when the table says so.
OwnedRecord data_record_of(OpenTable* table, std::uint32_t number, const std::uint8_t* buffer) {
  OwnedRecord data = data_key(table_number(table), number, static_cast<std::uint32_t>(record_length(table)));
  std::memcpy(data->data(), buffer, record_length(table));
  if (stores_oem(table)) to_oem(*table, data->data());
  return data;
}

// The stored record in host form into destination; false when it is gone.
bool read_stored(OpenTable* table, std::uint32_t number, std::uint8_t* destination) {
  StoredRecord* data = find_data(table, number, Search::kExact);
  if (data == nullptr) return false;
  const std::size_t length = record_length(table);
  std::memset(destination, 0, length);
  std::memcpy(destination, data->data(), std::min<std::size_t>(length, data->data_length()));
  if (stores_oem(table)) from_oem(*table, destination);
  return true;
}

bool usable(const OpenTable* table) { return table->page_file != nullptr && is_open(table); }

int add(OpenTable* table, bool append) {
  if (!usable(table)) return kNoDataFile;
  AccessState* state = access_state(table);
  if (state == nullptr) return kOutOfMemory;
  state->clear_blob_marks = true;
  PageFile& file = *table->page_file;
  begin_update(file);
  const std::uint32_t number = issue_record_number(table);
  if (int error = maintain_keys(table, table->record, nullptr, number, append, table->key_count); error != 0) {
    return error;
  }
  forget_hold(table, *state);
  std::memcpy(table_state(table)->saved_copy, table->record, record_length(table));
  table_state(table)->data_cursor->set_inserting(data_record_of(table, number, table->record).release());
  state->current = number;
  if (count_add(table, kTableIndex, 1) == 0) {
    // The table was removed by another process: take back what was written.
    delete_table_records(file, table_number(table));
    state->current = 0;
    return kAccessDenied;
  }
  return write_new_memos(table, number);
}

// Steps 3 to 6 of a rewrite, with the record's lock taken.
int rewrite(OpenTable* table, AccessState& state) {
  TableState* tables = table_state(table);
  const std::size_t length = record_length(table);
  if (!read_stored(table, state.current, tables->stored_copy)) return kNoRecord;
  if (state.watched) {
    bool changed = std::memcmp(tables->stored_copy, tables->saved_copy, length) != 0;
    if (!changed && !state.memos_not_read) changed = memos_changed_since_read(table, state.current) != 0;
    if (changed) return kChangedByOther;
  }
  if (std::memcmp(table->record, tables->stored_copy, length) != 0) {
    int error = maintain_keys(table, table->record, tables->stored_copy, state.current, false, table->key_count);
    if (error != 0) return error;
    std::memcpy(tables->saved_copy, table->record, length);
    RecordTree tree(*table->page_file);
    tree.delete_record(find_data(table, state.current, Search::kExact));
    tree.insert(data_record_of(table, state.current, table->record).release());
  }
  if (!state.memos_not_read) {
    if (int error = rewrite_memos(table, state.current); error != 0) return error;
  }
  return end_table_operation(table);
}

}  // namespace

int add_record(OpenTable* table) { return add(table, false); }

int append_record(OpenTable* table) { return add(table, true); }

int put_record(OpenTable* table) {
  if (!usable(table)) return kNoDataFile;
  AccessState* state = access_state(table);
  if (state == nullptr) return kOutOfMemory;
  state->clear_blob_marks = true;
  PageFile& file = *table->page_file;
  begin_update(file);
  if (state->current == 0) return kNoRecord;
  const std::uint32_t lock = record_lock_number(state->current);
  if (!state->held && lock_numbered(file, lock) != 0) {
    state->watched = false;
    return kAccessDenied;
  }
  int error = rewrite(table, *state);
  unlock_numbered(file, lock);
  state->held = false;
  state->watched = false;
  return error;
}

int put_by_number(OpenTable* table, std::uint32_t number) {
  if (!usable(table)) return kNoDataFile;
  AccessState* state = access_state(table);
  if (state == nullptr) return kOutOfMemory;
  forget_hold(table, *state);
  state->current = number;
  return put_record(table);
}

int delete_record(OpenTable* table) {
  if (!usable(table)) return kNoDataFile;
  AccessState* state = access_state(table);
  if (state == nullptr) return kOutOfMemory;
  state->clear_blob_marks = true;
  PageFile& file = *table->page_file;
  begin_update(file);
  if (state->current == 0) return kNoRecord;
  const std::uint32_t number = state->current;
  if (!state->held) {
    if (lock_numbered(file, record_lock_number(number)) != 0) return kNoRecord;
    state->held = true;
    state->held_number = number;
  }
  std::uint8_t* saved = table_state(table)->saved_copy;
  if (!read_stored(table, number, saved)) {
    forget_hold(table, *state);
    return kNoRecord;
  }
  RecordTree(file).delete_record(find_data(table, number, Search::kExact));
  maintain_keys(table, nullptr, saved, number, false, table->key_count);
  count_add(table, kTableIndex, -1);
  delete_memos(table, number);
  forget_hold(table, *state);
  return 0;
}

}  // namespace vlr
