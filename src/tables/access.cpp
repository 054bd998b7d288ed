/*
 * Moves through a table's records in file or key order and reads single ones by number, key value
 * or position. The set and reset methods only store a sequence and a probe record; the first step
 * afterwards does the search, and the record stepped to becomes the next probe. Direct reads leave
 * that sequence alone, so a later step goes on from where it stood. Both kinds of read fill the
 * buffer through load, under with_waits, which tries again while the record is held elsewhere.
 * Hold, watch and memo requests serve one read and are then cleared.
 */
#include "tables/opentable.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "host/runtime.h"
#include "pagefile/pagefile.h"
#include "pagefile/sharing.h"
#include "pagefile/bytecoding.h"
#include "tables/datarecords.h"
#include "tables/endoperation.h"
#include "tables/keymaintain.h"
#include "tables/keyvalue.h"
#include "tables/memos.h"
#include "tables/oemtext.h"
#include "pagefile/pagerecords.h"
#include "tree/cursor.h"
#include "tree/pagetree.h"
#include "tree/recordtree.h"

namespace vlr::tables {
namespace {

// A position text opens with the record number in this many bytes, high byte first; a key position
// carries the key value after it.
constexpr std::uint32_t kPositionNumberSize = 4;
// With this number in the probe, a backward search starts behind all entries of the same value.
constexpr std::uint32_t kLastRecordNumber = 0xFFFFFFFF;
// Between two tries of a read that waits for a held record.
constexpr auto kHoldRetryPause = std::chrono::milliseconds(10);

// kTest only asks whether a step would find something, kSkip moves the sequence without touching
// the buffer or the current record, and kRead moves and loads.
enum class Mode { kTest, kSkip, kRead };

// A record a step or read found: a data record or a key entry leading to
// one. An entry is copied out of its page into the state's buffer, since
// reaching its data record fetches pages and a fetch may evict the entry's
// page; it stays until the next step or read. A data record stays live in
// its page: nothing between the search and the last use of the record
// (the buffer's copy and the probe's key) fetches a page.
struct Found {
  pagefile::StoredRecord* record = nullptr;
  bool entry = false;
};

pagefile::StoredRecord* found_copy(AccessState& state, const pagefile::StoredRecord* record) {
  if (record == nullptr) return nullptr;
  // Room for the longest record, so that one buffer serves every read.
  if (!state.found_copy) state.found_copy.reset(pagefile::new_record(0, pagefile::kMaxRecordLength));
  pagefile::StoredRecord& copy = *state.found_copy;
  copy.key_length = record->key_length;
  copy.total_length = record->total_length;
  std::memcpy(copy.bytes(), record->bytes(), record->total_length);
  return &copy;
}

Found data_found(pagefile::StoredRecord* record) { return {record, false}; }
Found entry_found(AccessState& state, pagefile::StoredRecord* record) { return {found_copy(state, record), true}; }

Search direction(bool forward) { return forward ? Search::kForward : Search::kBackward; }

pagefile::PageFile& key_file(Table& table, const host::KeyDescriptor* key) {
  return file_of_index(table, key->number_in_file);
}

bool has_duplicates(const host::KeyDescriptor* key) { return (key->flags & host::kKeyFlagDuplicates) != 0; }

tree::OwnedRecord buffer_entry(Table& table, const host::KeyDescriptor* key, const std::uint8_t* record) {
  return make_entry(*key, record, table.key_context());
}

// The exact record, else the one in the direction.
pagefile::StoredRecord* exact_or_near(pagefile::PageFile& file, const pagefile::StoredRecord& probe, bool forward) {
  // The probe's own record may be gone or may never have existed; its neighbour in the direction
  // of travel then serves.
  if (pagefile::StoredRecord* exact = find_near(file, probe, Search::kExact)) return exact;
  return find_near(file, probe, direction(forward));
}

std::uint32_t number_of(const Found& found) {
  return found.entry ? entry_record_number(*found.record) : record_number_of(*found.record);
}

// The key's entry for a stored data record, whose text may be in OEM.
tree::OwnedRecord entry_of_data(Table& table, const host::KeyDescriptor* key, const pagefile::StoredRecord& data) {
  // Stored data may be shorter than the record length; the rest stays zero, so the entry is made
  // from a full record.
  std::string buffer(static_cast<std::size_t>(table.block().record_length), '\0');
  std::memcpy(buffer.data(), data.data(), std::min<std::size_t>(buffer.size(), data.data_length()));
  auto* bytes = reinterpret_cast<std::uint8_t*>(buffer.data());
  // Converted before the entry is made, so the value comes from the same form of text as one built
  // from the record buffer.
  if (table.stores_oem()) from_oem(table.block(), bytes);
  tree::OwnedRecord entry = buffer_entry(table, key, bytes);
  set_entry_record_number(*entry, record_number_of(data));
  return entry;
}

void load_buffer(Table& table, AccessState& state, const pagefile::StoredRecord& data) {
  const std::size_t length = static_cast<std::size_t>(table.block().record_length);
  const std::size_t stored = std::min<std::size_t>(length, data.data_length());
  std::memcpy(table.record(), data.data(), stored);
  // Zeroing the tail keeps bytes of the previous record out of the buffer when the stored data is
  // shorter.
  std::memset(table.record() + stored, 0, length - stored);
  if (table.stores_oem()) from_oem(table.block(), table.record());
  // Copied after the conversion, so it equals the buffer as the program first sees it.
  // key_position_text encodes from this copy and is not affected by later changes to the buffer.
  std::memcpy(table.saved_copy(), table.record(), length);
  state.current = record_number_of(data);
}

// Loading the record a read found: forget the previous hold, take the new
// one if asked, fill the buffer, make the record current and start watching
// it if asked.
HostError load(Table& table, AccessState& state, const Found& found) {
  // forget_hold drops the previous hold and sets current to 0, so a read that fails before the
  // buffer is filled leaves no current record.
  const std::uint32_t number = number_of(found);
  table.forget_hold();
  // A data record found through an entry is live in its page: nothing
  // below fetches a page before the buffer takes its bytes.
  pagefile::StoredRecord* data = found.entry ? find_data_near_last(table, number).record : found.record;
  if (data == nullptr) return HostError::kRecordNotFound;
  if (state.hold_requested) {
    // The lock comes before the buffer is filled. A refused hold thus leaves the buffer as it was,
    // and get_by_key can build the same probe from it on the next try.
    if (pagefile::lock_numbered(table.file(), pagefile::record_lock_number(number)) != 0) {
      (void)end_table_operation(table);
      return HostError::kRecordHeld;
    }
    state.held = true;
    state.held_number = number;
  }
  load_buffer(table, state, *data);
  if (state.watch_requested) {
    state.watched = true;
    // A failure here comes late: the buffer is already filled and the record is current.
    if (HostError error = make_watch_copies(table); error != HostError::kNone) return error;
  }
  return HostError::kNone;
}

HostError read_memos_of_current(Table& table, AccessState& state) {
  if (state.skip_memos_requested) {
    // The flag stays until forget_hold clears it, which the next load does.
    state.memos_not_read = true;
    return HostError::kNone;
  }
  return read_memos(table, state.current, state.watched);
}

bool same_key(const pagefile::StoredRecord& a, const pagefile::StoredRecord& b) {
  return a.key_length == b.key_length && std::memcmp(a.bytes(), b.bytes(), a.key_length) == 0;
}

// The record after (before) the probe in file, limited to the probe's table
// and kind, as find_near finds it; the walk cursor starts from where the
// last step left it when it still stands on the probe, and ends on the
// record found.
pagefile::StoredRecord* walk_near(AccessState& state, pagefile::PageFile& file, bool forward) {
  const pagefile::StoredRecord& probe = *state.probe;
  // A cursor serves one file, so a walk in another file needs a new one.
  if (!state.walk || &state.walk->file() != &file) state.walk = std::make_unique<tree::Cursor>(file);
  tree::Cursor& walk = *state.walk;
  tree::RecordTree tree(file);
  pagefile::StoredRecord* from = nullptr;
  // A kTest step moves the cursor but not the probe, so the two can differ. The search then starts
  // from the probe alone, as it does when refind gives null.
  if (walk.position() != nullptr && same_key(*walk.position(), probe)) from = walk.refind();
  tree::FoundRecord found;
  if (from != nullptr) {
    found = forward ? tree.next_after_with_page(*from, walk.page())
                    : tree.previous_before_with_page(*from, walk.page());
  } else {
    found = forward ? tree.next_after_with_page(probe) : tree.previous_before_with_page(probe);
  }
  // A neighbour of another table or kind counts as the end, and the cursor then stays where it
  // was.
  if (found.record == nullptr || !same_table_and_kind(*found.record, probe)) return nullptr;
  walk.set(found.record, found.page);
  return found.record;
}

// What one step finds from the sequence state, and the state it leads to.
Found search_step(Table& table, AccessState& state, bool forward, Sequence& next_state) {
  pagefile::PageFile& data_file = table.file();
  host::KeyDescriptor* key = state.sequence_key;
  // After a step past the end the probe still stands on the last record. With records 1 to 3, next
  // from 3 finds nothing and sets beyond to 1, and previous then gives 3, not 2.
  const bool back_from_end = state.beyond == (forward ? -1 : 1);
  switch (state.sequence) {
    case Sequence::kOnRecordNumber:
      next_state = Sequence::kOnRecordNumber;
      if (back_from_end) return data_found(exact_or_near(data_file, *state.probe, forward));
      return data_found(walk_near(state, data_file, forward));
    case Sequence::kOnKey:
      next_state = Sequence::kOnKey;
      if (back_from_end) return entry_found(state, exact_or_near(key_file(table, key), *state.probe, forward));
      return entry_found(state, walk_near(state, key_file(table, key), forward));
    case Sequence::kFileStart:
      next_state = Sequence::kOnRecordNumber;
      return data_found(find_kind(table, REC_DATA, direction(forward)));
    case Sequence::kFileAtNumber: {
      next_state = Sequence::kOnRecordNumber;
      if (pagefile::StoredRecord* near = exact_or_near(data_file, *state.probe, forward)) return data_found(near);
      // Going forward from number 500 in a file that ends at 300, nothing lies at or after the
      // number, so the last record answers.
      return data_found(find_kind(table, REC_DATA, Search::kBackward));
    }
    case Sequence::kFileAtValue:
    case Sequence::kKeyAtValue:
      next_state = state.sequence == Sequence::kFileAtValue ? Sequence::kOnRecordNumber : Sequence::kOnKey;
      // For a value with entries 3 and 9 in a key with duplicates, number 0 makes a forward step
      // begin at 3, and the highest number makes a backward step begin at 9. It is set at each
      // step because an earlier test may have gone the other way.
      set_entry_record_number(*state.probe, forward ? 0 : kLastRecordNumber);
      return entry_found(state, exact_or_near(key_file(table, key), *state.probe, forward));
    case Sequence::kKeyStart:
      next_state = Sequence::kOnKey;
      return entry_found(state, find_kind(table, key->number_in_file, direction(forward)));
    case Sequence::kKeyAtEntry:
      next_state = Sequence::kOnKey;
      return entry_found(state, exact_or_near(key_file(table, key), *state.probe, forward));
    case Sequence::kKeyAtNumber: {
      next_state = Sequence::kOnKey;
      // This gives the data record and not an entry, so move_probe has to build the entry from
      // which the key order goes on.
      if (pagefile::StoredRecord* data = find_near(data_file, *state.probe, Search::kExact)) return data_found(data);
      return entry_found(state, find_kind(table, key->number_in_file, Search::kBackward));
    }
  }
  return {};
}

// The probe after a step from state `from` found `found`.
void move_probe(Table& table, AccessState& state, Sequence from, const Found& found) {
  if (from == Sequence::kFileAtValue) {
    // The first step went by the key, but the order goes on by record number, so the probe changes
    // from an entry to a data key.
    state.probe = data_key(table.number(), number_of(found));
  } else if (from == Sequence::kKeyAtNumber && !found.entry) {
    state.probe = entry_of_data(table, state.sequence_key, *found.record);
  } else if (state.probe && state.probe->total_length == found.record->key_length &&
             state.probe->key_length == found.record->key_length) {
    // Keys of one order mostly share a length: the probe takes the bytes.
    std::memcpy(state.probe->bytes(), found.record->bytes(), found.record->key_length);
  } else {
    // The probe owns its bytes, since the found record lies in a page or in the copy buffer that
    // the next step or read overwrites.
    state.probe.reset(pagefile::key_copy(*found.record));
  }
}

bool positioned(Sequence sequence) {
  return sequence == Sequence::kOnRecordNumber || sequence == Sequence::kOnKey;
}

// One step forward or backward from where the sequence stands.
HostError step(Table& table, bool forward, Mode mode) {
  AccessState* state = &table.access();
  for (;;) {
    Sequence next_state = state->sequence;
    Found found = search_step(table, *state, forward, next_state);
    if (!found.record) {
      // A test leaves the requests and the sequence for the step that may follow it.
      if (mode != Mode::kTest) {
        clear_requests(*state);
        // Only a positioned sequence has a probe on a found record to come back to; the other
        // states simply search again.
        if (positioned(state->sequence)) state->beyond = forward ? 1 : -1;
      }
      return HostError::kNoRecord;
    }
    if (mode == Mode::kTest) return HostError::kNone;
    state->beyond = 0;
    const Sequence from = state->sequence;
    if (mode == Mode::kRead) {
      HostError error = load(table, *state, found);
      // The requests stay set, so the next try in with_waits still asks for the hold.
      if (error == HostError::kRecordHeld) return error;
      if (error == HostError::kRecordNotFound) {
        // A dangling entry: stand on it and carry on past it.
        move_probe(table, *state, from, found);
        state->sequence = next_state;
        continue;
      }
      if (error != HostError::kNone) {
        clear_requests(*state);
        return error;
      }
    }
    move_probe(table, *state, from, found);
    state->sequence = next_state;
    // The sequence has already moved, so an error from the memos does not make the next step read
    // the same record again.
    HostError error = mode == Mode::kRead ? read_memos_of_current(table, *state) : HostError::kNone;
    clear_requests(*state);
    return error;
  }
}

// A read repeated while the record is held by another process, for as long
// as the hold time allows (without limit for -1).
template <typename Read>
HostError with_waits(Table& table, Read read) {
  if (!table.has_file()) return HostError::kNoDriverState;
  AccessState* state = &table.access();
  state->clear_blob_marks = true;
  const std::int32_t hold_time = table.block().hold_time;
  // The time runs from before the first try, not from each one. For -1 it is never looked at, so
  // it is not set.
  if (state->hold_requested && hold_time != -1) state->hold_start = host::clock_ticks();
  for (;;) {
    HostError error = read(*state);
    if (error != HostError::kRecordHeld) return error;
    // hold_time counts seconds: with 5, the first refused try more than 5 times
    // kClockTicksPerSecond ticks after the start gives up. The test follows a try, so a hold time
    // of 0 still allows one.
    if (hold_time != -1 &&
        host::clock_ticks() - state->hold_start > static_cast<long>(hold_time) * host::kClockTicksPerSecond) {
      clear_requests(*state);
      return HostError::kRecordHeld;
    }
    std::this_thread::sleep_for(kHoldRetryPause);
  }
}

// A direct read of a data record or of the data record of a key entry.
HostError read_direct(Table& table, AccessState& state, Found found) {
  if (!found.record) {
    // A direct read that finds nothing still ends the old hold and leaves no current record.
    table.forget_hold();
    clear_requests(state);
    return HostError::kRecordNotFound;
  }
  HostError error = load(table, state, found);
  if (error == HostError::kRecordHeld) return error;
  if (error == HostError::kNone) error = read_memos_of_current(table, state);
  clear_requests(state);
  return error;
}

std::uint32_t position_number(std::string_view position) {
  std::uint8_t bytes[kPositionNumberSize] = {};
  // Missing bytes count as zero: a position of the single byte 1 gives 0x01000000, and an empty
  // one gives 0.
  std::memcpy(bytes, position.data(), std::min<std::size_t>(position.size(), kPositionNumberSize));
  return pagefile::get32_be(bytes);
}

// A key entry whose value is the position's bytes after the record number.
tree::OwnedRecord position_entry(Table& table, const host::KeyDescriptor* key, std::string_view position) {
  tree::OwnedRecord entry = buffer_entry(table, key, nullptr);
  if (position.size() > kPositionNumberSize) {
    // Bytes beyond the key's length are ignored, and a short value leaves the rest of the entry as
    // buffer_entry made it.
    std::size_t length = std::min<std::size_t>(position.size() - kPositionNumberSize, key_length(*key));
    std::memcpy(entry->bytes() + kEntryValueAt, position.data() + kPositionNumberSize, length);
  }
  set_entry_record_number(*entry, position_number(position));
  return entry;
}

void set_order(Table& table, Sequence sequence, host::KeyDescriptor* key, tree::OwnedRecord probe) {
  AccessState& state = table.access();
  // The cursor stands in the old order; without it the first walk starts from the new probe.
  state.walk.reset();
  state.sequence = sequence;
  state.beyond = 0;
  state.sequence_key = key;
  state.probe = std::move(probe);
}

std::string number_text(std::uint32_t number) {
  std::string text(kPositionNumberSize, '\0');
  pagefile::put32_be(reinterpret_cast<std::uint8_t*>(text.data()), number);
  return text;
}

}  // namespace

void Table::forget_hold() {
  // Unlike release_hold, this also ends the watch and forgets the current record. The file is
  // checked first because unlocking goes through it.
  if (access_.held && has_file()) pagefile::unlock_numbered(file(), pagefile::record_lock_number(access_.held_number));
  access_.held = false;
  access_.watched = false;
  access_.memos_not_read = false;
  access_.current = 0;
}

void Table::release_hold() {
  // Only the lock goes; the watch and the current record stay.
  if (!access_.held) return;
  if (has_file()) pagefile::unlock_numbered(file(), pagefile::record_lock_number(access_.held_number));
  access_.held = false;
}

void Table::set_file_order() { set_order(*this, Sequence::kFileStart, nullptr, nullptr); }

void Table::set_file_at(std::int32_t number) {
  // Without this test a negative number would become a huge unsigned one: -1 would turn into
  // 4294967295.
  if (number <= 0) return set_file_order();
  set_order(*this, Sequence::kFileAtNumber, nullptr, data_key(number_, static_cast<std::uint32_t>(number)));
}

void Table::set_file_by_key(host::KeyDescriptor* key) {
  set_order(*this, Sequence::kFileAtValue, key, buffer_entry(*this, key, record()));
}

void Table::set_key(host::KeyDescriptor* key) { set_order(*this, Sequence::kKeyStart, key, nullptr); }

void Table::set_key_at_value(host::KeyDescriptor* key) {
  set_order(*this, Sequence::kKeyAtValue, key, buffer_entry(*this, key, record()));
}

void Table::set_key_at_entry(host::KeyDescriptor* key, std::int32_t number) {
  tree::OwnedRecord probe = buffer_entry(*this, key, record());
  // Where duplicates are allowed, the number picks one entry among those of equal value.
  set_entry_record_number(*probe, static_cast<std::uint32_t>(number));
  set_order(*this, Sequence::kKeyAtEntry, key, std::move(probe));
}

void Table::set_key_at_number(host::KeyDescriptor* key, std::int32_t number) {
  if (number <= 0) return set_key(key);
  set_order(*this, Sequence::kKeyAtNumber, key, data_key(number_, static_cast<std::uint32_t>(number)));
}

void Table::reset_file_to_position(std::string_view position) {
  set_order(*this, Sequence::kFileAtNumber, nullptr, data_key(number_, position_number(position)));
}

void Table::reset_key_to_position(host::KeyDescriptor* key, std::string_view position) {
  set_order(*this, Sequence::kKeyAtEntry, key, position_entry(*this, key, position));
}

HostError Table::next() {
  return with_waits(*this, [&](AccessState&) { return step(*this, true, Mode::kRead); });
}

HostError Table::previous() {
  return with_waits(*this, [&](AccessState&) { return step(*this, false, Mode::kRead); });
}

HostError Table::get_by_number(std::uint32_t number) {
  return with_waits(*this, [&](AccessState& state) {
    // The search is part of the repeated read, so a record deleted during the wait is reported as
    // not found.
    return read_direct(*this, state, data_found(find_data(*this, number, Search::kExact)));
  });
}

HostError Table::get_file_at_position(std::string_view position) {
  return get_by_number(position_number(position));
}

HostError Table::get_by_key(host::KeyDescriptor* key) {
  return with_waits(*this, [&](AccessState& state) {
    tree::OwnedRecord probe = buffer_entry(*this, key, record());
    pagefile::PageFile& entries = key_file(*this, key);
    pagefile::StoredRecord* found = nullptr;
    if (has_duplicates(key)) {
      // With duplicates the entry's key ends in the record number, which is not part of the value
      // asked for. The entry after the probe is taken, and it counts only if all bytes before that
      // number agree.
      pagefile::StoredRecord* after = find_near(entries, *probe, Search::kForward);
      const std::uint32_t value_end = probe->key_length - kEntryRecordNumberSize;
      if (after != nullptr && after->key_length == probe->key_length &&
          std::memcmp(after->bytes(), probe->bytes(), value_end) == 0) {
        found = after;
      }
    } else {
      found = find_near(entries, *probe, Search::kExact);
    }
    return read_direct(*this, state, entry_found(state, found));
  });
}

HostError Table::get_key_at_position(host::KeyDescriptor* key, std::string_view position) {
  return with_waits(*this, [&](AccessState& state) {
    tree::OwnedRecord probe = position_entry(*this, key, position);
    pagefile::StoredRecord* found = find_near(key_file(*this, key), *probe, Search::kExact);
    // In a key without duplicates the exact search goes by the value alone, so the entry may by
    // now lead to another record; the number tells them apart.
    if (found != nullptr && entry_record_number(*found) != position_number(position)) found = nullptr;
    return read_direct(*this, state, entry_found(state, found));
  });
}

void Table::skip(std::int32_t count) {
  if (!has_file()) return;
  const bool forward = count > 0;
  // Counted in 64 bits, since the smallest 32-bit count has no positive counterpart. A count of 0
  // takes no step.
  for (std::int64_t left = count > 0 ? count : -static_cast<std::int64_t>(count); left > 0; --left) {
    // Running out of records ends the skip early: skip(10) with 4 records left takes 4 and stops
    // at the fifth try.
    if (step(*this, forward, Mode::kSkip) != HostError::kNone) break;
  }
}

bool Table::at_start() {
  // This asks whether previous would find a record. Right after set_file_order it is false in a
  // file with records, because a backward step from there begins at the last one.
  return !has_file() || step(*this, false, Mode::kTest) == HostError::kNoRecord;
}

bool Table::at_end() {
  return !has_file() || step(*this, true, Mode::kTest) == HostError::kNoRecord;
}

std::string Table::position_text() const { return number_text(access_.current); }

std::string Table::key_position_text(host::KeyDescriptor* key) {
  // position_entry takes this layout apart again: four bytes of number, then the key value.
  std::string text = position_text();
  std::string value(key_length(*key), '\0');
  encode(*key, saved_copy(), key_context(), reinterpret_cast<std::uint8_t*>(value.data()));
  return text + value;
}

bool Table::duplicate_in_key(host::KeyDescriptor* key, bool skip_own) {
  // A key that allows duplicates cannot clash, and a record the key leaves out has no entry that
  // could.
  if (has_duplicates(key) || is_left_out(*key, record())) return false;
  tree::OwnedRecord probe = buffer_entry(*this, key, record());
  pagefile::StoredRecord* found = find_near(key_file(*this, key), *probe, Search::kExact);
  if (found == nullptr) return false;
  if (!skip_own) return true;
  // When record 7 is current and keeps its value, the entry found is its own and no duplicate; the
  // same value under number 9 is one.
  return entry_record_number(*found) != access_.current;
}

}  // namespace vlr::tables
