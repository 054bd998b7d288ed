#include "tables/access.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "host/runtime.h"
#include "pagefile/pagefile.h"
#include "pagefile/sharing.h"
#include "tables/bytes.h"
#include "tables/datarecords.h"
#include "tables/endoperation.h"
#include "tables/keymaintain.h"
#include "tables/keyvalue.h"
#include "tables/memos.h"
#include "tables/oemtext.h"
#include "tables/tablestate.h"
#include "tree/recordtree.h"

namespace vlr {
namespace {

constexpr std::uint32_t kPositionNumberSize = 4;
constexpr std::uint32_t kLastRecordNumber = 0xFFFFFFFF;
// Between two tries of a read that waits for a held record.
constexpr auto kHoldRetryPause = std::chrono::milliseconds(10);
constexpr long kTicksPerSecond = 100;

enum class Mode { kTest, kSkip, kRead };

// A record the step found, copied out of its page: a data record or a key
// entry leading to one.
struct Found {
  OwnedRecord record;
  bool entry = false;
};

Found data_found(StoredRecord* record) { return {record ? OwnedRecord(record_copy(*record)) : nullptr, false}; }
Found entry_found(StoredRecord* record) { return {record ? OwnedRecord(record_copy(*record)) : nullptr, true}; }

Search direction(bool forward) { return forward ? Search::kForward : Search::kBackward; }

PageFile& key_file(OpenTable* table, const KeyDescriptor* key) {
  return file_of_index(table, key->number_in_file);
}

bool has_duplicates(const KeyDescriptor* key) { return (key->flags & kKeyFlagDuplicates) != 0; }

OwnedRecord buffer_entry(OpenTable* table, const KeyDescriptor* key, const std::uint8_t* record) {
  return make_entry(*key, record, key_context(table));
}

// The exact record, else the one in the direction.
StoredRecord* exact_or_near(PageFile& file, const StoredRecord& probe, bool forward) {
  if (StoredRecord* exact = find_near(file, probe, Search::kExact)) return exact;
  return find_near(file, probe, direction(forward));
}

std::uint32_t number_of(const Found& found) {
  return found.entry ? entry_record_number(*found.record) : record_number_of(*found.record);
}

// The key's entry for a stored data record, whose text may be in OEM.
OwnedRecord entry_of_data(OpenTable* table, const KeyDescriptor* key, const StoredRecord& data) {
  std::string buffer(static_cast<std::size_t>(table->record_length), '\0');
  std::memcpy(buffer.data(), data.data(), std::min<std::size_t>(buffer.size(), data.data_length()));
  auto* bytes = reinterpret_cast<std::uint8_t*>(buffer.data());
  if (stores_oem(table)) from_oem(*table, bytes);
  OwnedRecord entry = buffer_entry(table, key, bytes);
  set_entry_record_number(*entry, record_number_of(data));
  return entry;
}

void load_buffer(OpenTable* table, AccessState& state, const StoredRecord& data) {
  const std::size_t length = static_cast<std::size_t>(table->record_length);
  std::memset(table->record, 0, length);
  std::memcpy(table->record, data.data(), std::min<std::size_t>(length, data.data_length()));
  if (stores_oem(table)) from_oem(*table, table->record);
  std::memcpy(table_state(table)->saved_copy, table->record, length);
  state.current = record_number_of(data);
}

// Step 2 of a read: forget the previous hold, take the new one if asked,
// fill the buffer, make the record current and start watching it if asked.
int load(OpenTable* table, AccessState& state, const Found& found) {
  const std::uint32_t number = number_of(found);
  forget_hold(table, state);
  StoredRecord* data = found.entry ? find_data(table, number, Search::kExact) : found.record.get();
  if (data == nullptr) return kRecordNotFound;
  OwnedRecord copy(record_copy(*data));
  if (state.hold_requested) {
    if (lock_numbered(*table->page_file, record_lock_number(number)) != 0) {
      end_table_operation(table);
      return kRecordHeld;
    }
    state.held = true;
    state.held_number = number;
  }
  load_buffer(table, state, *copy);
  if (state.watch_requested) {
    state.watched = true;
    if (int error = make_watch_copies(table); error != 0) return error;
  }
  return 0;
}

int read_memos_of_current(OpenTable* table, AccessState& state) {
  if (state.skip_memos_requested) {
    state.memos_not_read = true;
    return 0;
  }
  return read_memos(table, state.current, state.watched);
}

// What one step finds from the sequence state, and the state it leads to.
Found search_step(OpenTable* table, AccessState& state, bool forward, Sequence& next_state) {
  PageFile& data_file = *table->page_file;
  KeyDescriptor* key = state.sequence_key;
  const bool back_from_end = state.beyond == (forward ? -1 : 1);
  switch (state.sequence) {
    case Sequence::kOnRecordNumber:
      next_state = Sequence::kOnRecordNumber;
      if (back_from_end) return data_found(exact_or_near(data_file, *state.probe, forward));
      return data_found(find_near(data_file, *state.probe, direction(forward)));
    case Sequence::kOnKey:
      next_state = Sequence::kOnKey;
      if (back_from_end) return entry_found(exact_or_near(key_file(table, key), *state.probe, forward));
      return entry_found(find_near(key_file(table, key), *state.probe, direction(forward)));
    case Sequence::kFileStart:
      next_state = Sequence::kOnRecordNumber;
      return data_found(find_kind(table, REC_DATA, direction(forward)));
    case Sequence::kFileAtNumber: {
      next_state = Sequence::kOnRecordNumber;
      if (StoredRecord* near = exact_or_near(data_file, *state.probe, forward)) return data_found(near);
      return data_found(find_kind(table, REC_DATA, Search::kBackward));
    }
    case Sequence::kFileAtValue:
    case Sequence::kKeyAtValue:
      next_state = state.sequence == Sequence::kFileAtValue ? Sequence::kOnRecordNumber : Sequence::kOnKey;
      set_entry_record_number(*state.probe, forward ? 0 : kLastRecordNumber);
      return entry_found(exact_or_near(key_file(table, key), *state.probe, forward));
    case Sequence::kKeyStart:
      next_state = Sequence::kOnKey;
      return entry_found(find_kind(table, key->number_in_file, direction(forward)));
    case Sequence::kKeyAtEntry:
      next_state = Sequence::kOnKey;
      return entry_found(exact_or_near(key_file(table, key), *state.probe, forward));
    case Sequence::kKeyAtNumber: {
      next_state = Sequence::kOnKey;
      if (StoredRecord* data = find_near(data_file, *state.probe, Search::kExact)) return data_found(data);
      return entry_found(find_kind(table, key->number_in_file, Search::kBackward));
    }
  }
  return {};
}

// The probe after a step from state `from` found `found`.
void move_probe(OpenTable* table, AccessState& state, Sequence from, const Found& found) {
  if (from == Sequence::kFileAtValue) {
    state.probe = data_key(table_number(table), number_of(found));
  } else if (from == Sequence::kKeyAtNumber && !found.entry) {
    state.probe = entry_of_data(table, state.sequence_key, *found.record);
  } else {
    state.probe.reset(key_copy(*found.record));
  }
}

bool positioned(Sequence sequence) {
  return sequence == Sequence::kOnRecordNumber || sequence == Sequence::kOnKey;
}

// One step forward or backward (Algorithm: one step in a direction).
int step(OpenTable* table, bool forward, Mode mode) {
  AccessState* state = access_state(table);
  if (state == nullptr) return 8;
  for (;;) {
    Sequence next_state = state->sequence;
    Found found = search_step(table, *state, forward, next_state);
    if (!found.record) {
      if (mode != Mode::kTest) {
        clear_requests(*state);
        if (positioned(state->sequence)) state->beyond = forward ? 1 : -1;
      }
      return kNoRecord;
    }
    if (mode == Mode::kTest) return 0;
    state->beyond = 0;
    const Sequence from = state->sequence;
    if (mode == Mode::kRead) {
      int error = load(table, *state, found);
      if (error == kRecordHeld) return error;
      if (error == kRecordNotFound) {
        // A dangling entry: stand on it and carry on past it.
        move_probe(table, *state, from, found);
        state->sequence = next_state;
        continue;
      }
      if (error != 0) {
        clear_requests(*state);
        return error;
      }
    }
    move_probe(table, *state, from, found);
    state->sequence = next_state;
    int error = mode == Mode::kRead ? read_memos_of_current(table, *state) : 0;
    clear_requests(*state);
    return error;
  }
}

// Step 3: a read repeated while the record is held by another process, for
// as long as the hold time allows (without limit for -1).
template <typename Read>
int with_waits(OpenTable* table, Read read) {
  if (table->page_file == nullptr || !is_open(table)) return kNoDataFile;
  AccessState* state = access_state(table);
  if (state == nullptr) return 8;
  state->clear_blob_marks = true;
  if (state->hold_requested && table->hold_time != -1) state->hold_start = host::clock_ticks();
  for (;;) {
    int error = read(*state);
    if (error != kRecordHeld) return error;
    if (table->hold_time != -1 &&
        host::clock_ticks() - state->hold_start > static_cast<long>(table->hold_time) * kTicksPerSecond) {
      clear_requests(*state);
      return kRecordHeld;
    }
    std::this_thread::sleep_for(kHoldRetryPause);
  }
}

// A direct read of a data record or of the data record of a key entry.
int read_direct(OpenTable* table, AccessState& state, Found found) {
  if (!found.record) {
    forget_hold(table, state);
    clear_requests(state);
    return kRecordNotFound;
  }
  int error = load(table, state, found);
  if (error == kRecordHeld) return error;
  if (error == 0) error = read_memos_of_current(table, state);
  clear_requests(state);
  return error;
}

std::uint32_t position_number(std::string_view position) {
  std::uint8_t bytes[kPositionNumberSize] = {};
  std::memcpy(bytes, position.data(), std::min<std::size_t>(position.size(), kPositionNumberSize));
  return load_be32(bytes);
}

// A key entry whose value is the position's bytes after the record number.
OwnedRecord position_entry(OpenTable* table, const KeyDescriptor* key, std::string_view position) {
  OwnedRecord entry = buffer_entry(table, key, nullptr);
  if (position.size() > kPositionNumberSize) {
    std::size_t length = std::min<std::size_t>(position.size() - kPositionNumberSize, key_length(*key));
    std::memcpy(entry->bytes() + kEntryValueAt, position.data() + kPositionNumberSize, length);
  }
  set_entry_record_number(*entry, position_number(position));
  return entry;
}

void set_order(OpenTable* table, Sequence sequence, KeyDescriptor* key, OwnedRecord probe) {
  AccessState* state = access_state(table);
  if (state == nullptr) return;
  state->sequence = sequence;
  state->beyond = 0;
  state->sequence_key = key;
  state->probe = std::move(probe);
}

std::string number_text(std::uint32_t number) {
  std::string text(kPositionNumberSize, '\0');
  store_be32(reinterpret_cast<std::uint8_t*>(text.data()), number);
  return text;
}

}  // namespace

void forget_hold(OpenTable* table, AccessState& state) {
  if (state.held && table->page_file != nullptr) {
    unlock_numbered(*table->page_file, record_lock_number(state.held_number));
  }
  state.held = false;
  state.watched = false;
  state.memos_not_read = false;
  state.current = 0;
}

void release_hold(OpenTable* table) {
  AccessState* state = access_state(table);
  if (state == nullptr || !state->held) return;
  if (table->page_file != nullptr) unlock_numbered(*table->page_file, record_lock_number(state->held_number));
  state->held = false;
}

void set_file(OpenTable* table) { set_order(table, Sequence::kFileStart, nullptr, nullptr); }

void set_file_at(OpenTable* table, std::int32_t number) {
  if (number <= 0) return set_file(table);
  set_order(table, Sequence::kFileAtNumber, nullptr,
            data_key(table_number(table), static_cast<std::uint32_t>(number)));
}

void set_file_by_key(OpenTable* table, KeyDescriptor* key) {
  set_order(table, Sequence::kFileAtValue, key, buffer_entry(table, key, table->record));
}

void set_key(OpenTable* table, KeyDescriptor* key) { set_order(table, Sequence::kKeyStart, key, nullptr); }

void set_key_at_value(OpenTable* table, KeyDescriptor* key) {
  set_order(table, Sequence::kKeyAtValue, key, buffer_entry(table, key, table->record));
}

void set_key_at_entry(OpenTable* table, KeyDescriptor* key, std::int32_t number) {
  OwnedRecord probe = buffer_entry(table, key, table->record);
  set_entry_record_number(*probe, static_cast<std::uint32_t>(number));
  set_order(table, Sequence::kKeyAtEntry, key, std::move(probe));
}

void set_key_at_number(OpenTable* table, KeyDescriptor* key, std::int32_t number) {
  if (number <= 0) return set_key(table, key);
  set_order(table, Sequence::kKeyAtNumber, key,
            data_key(table_number(table), static_cast<std::uint32_t>(number)));
}

void reset_file_to_position(OpenTable* table, std::string_view position) {
  set_order(table, Sequence::kFileAtNumber, nullptr, data_key(table_number(table), position_number(position)));
}

void reset_key_to_position(OpenTable* table, KeyDescriptor* key, std::string_view position) {
  set_order(table, Sequence::kKeyAtEntry, key, position_entry(table, key, position));
}

int next(OpenTable* table) {
  return with_waits(table, [&](AccessState&) { return step(table, true, Mode::kRead); });
}

int previous(OpenTable* table) {
  return with_waits(table, [&](AccessState&) { return step(table, false, Mode::kRead); });
}

int get_by_number(OpenTable* table, std::uint32_t number) {
  return with_waits(table, [&](AccessState& state) {
    return read_direct(table, state, data_found(find_data(table, number, Search::kExact)));
  });
}

int get_file_at_position(OpenTable* table, std::string_view position) {
  return get_by_number(table, position_number(position));
}

int get_by_key(OpenTable* table, KeyDescriptor* key) {
  return with_waits(table, [&](AccessState& state) {
    OwnedRecord probe = buffer_entry(table, key, table->record);
    PageFile& file = key_file(table, key);
    StoredRecord* found = nullptr;
    if (has_duplicates(key)) {
      StoredRecord* after = find_near(file, *probe, Search::kForward);
      const std::uint32_t value_end = probe->key_length - kEntryRecordNumberSize;
      if (after != nullptr && after->key_length == probe->key_length &&
          std::memcmp(after->bytes(), probe->bytes(), value_end) == 0) {
        found = after;
      }
    } else {
      found = find_near(file, *probe, Search::kExact);
    }
    return read_direct(table, state, entry_found(found));
  });
}

int get_key_at_position(OpenTable* table, KeyDescriptor* key, std::string_view position) {
  return with_waits(table, [&](AccessState& state) {
    OwnedRecord probe = position_entry(table, key, position);
    StoredRecord* found = find_near(key_file(table, key), *probe, Search::kExact);
    if (found != nullptr && entry_record_number(*found) != position_number(position)) found = nullptr;
    return read_direct(table, state, entry_found(found));
  });
}

int skip(OpenTable* table, std::int32_t count) {
  if (table->page_file == nullptr || !is_open(table)) return kNoDataFile;
  const bool forward = count > 0;
  for (std::int64_t left = count > 0 ? count : -static_cast<std::int64_t>(count); left > 0; --left) {
    if (step(table, forward, Mode::kSkip) != 0) break;
  }
  return 0;
}

int at_start(OpenTable* table) {
  if (table->page_file == nullptr || !is_open(table)) return 1;
  return step(table, false, Mode::kTest) == kNoRecord ? 1 : 0;
}

int at_end(OpenTable* table) {
  if (table->page_file == nullptr || !is_open(table)) return 1;
  return step(table, true, Mode::kTest) == kNoRecord ? 1 : 0;
}

std::string position_text(OpenTable* table) {
  AccessState* state = access_state(table);
  return number_text(state == nullptr ? 0 : state->current);
}

std::string key_position_text(OpenTable* table, KeyDescriptor* key) {
  std::string text = position_text(table);
  std::string value(key_length(*key), '\0');
  encode(*key, table_state(table)->saved_copy, key_context(table), reinterpret_cast<std::uint8_t*>(value.data()));
  return text + value;
}

bool duplicate_in_key(OpenTable* table, KeyDescriptor* key, bool skip_own) {
  if (has_duplicates(key) || is_left_out(*key, table->record)) return false;
  OwnedRecord probe = buffer_entry(table, key, table->record);
  StoredRecord* found = find_near(key_file(table, key), *probe, Search::kExact);
  if (found == nullptr) return false;
  if (!skip_own) return true;
  AccessState* state = access_state(table);
  return state == nullptr || entry_record_number(*found) != state->current;
}

}  // namespace vlr
