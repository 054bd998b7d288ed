#include "tables/access_handlers.h"

#include <cstring>
#include <string>

#include "host/alloc.h"
#include "host/delay.h"
#include "host/recordclear.h"
#include "host/runtime.h"
#include "pagefile/commitgroup.h"
#include "pagefile/pagefile.h"
#include "pagefile/sharing.h"
#include "tables/blobslices.h"
#include "tables/endoperation.h"
#include "tables/memos.h"
#include "tables/metadata.h"
#include "tables/openfiles.h"
#include "tables/opentable.h"
#include "tree/treerecordstore.h"

namespace vlr::tables {
namespace {

constexpr std::uint32_t kStateSkipOwnEntry = 0x0002;
constexpr std::int32_t kLockWaitPauseMs = 1000;

// The open table of a call with its data file; nullptr otherwise.
Table* usable(const Call& call) {
  Table* table = Table::of(call.table);
  return table != nullptr && table->has_file() ? table : nullptr;
}

// Runs work on the open table of the call; a table without a data file is 37.
template <typename Work>
HostError on_table(Call& call, Work work) {
  Table* table = usable(call);
  if (table == nullptr) return HostError::kNoDriverState;
  return work(*table);
}

// A missing key gets the same error as a missing table, so work may use its key pointer without a
// test.
template <typename Work>
HostError on_key(Call& call, Work work) {
  Table* table = usable(call);
  if (table == nullptr || call.key == nullptr) return HostError::kNoDriverState;
  return work(*table, call.key);
}

// Work that always succeeds.
template <typename Work>
HostError on_table_done(Call& call, Work work) {
  // The errors of on_table still pass through, and work has then not run. A handler that needs a
  // result even in that case must set it before calling this.
  return on_table(call, [&](Table& t) {
    work(t);
    return HostError::kNone;
  });
}

template <typename Work>
HostError on_key_done(Call& call, Work work) {
  return on_key(call, [&](Table& t, host::KeyDescriptor* k) {
    work(t, k);
    return HostError::kNone;
  });
}

// Record numbers are read unsigned, while counts and start numbers go through word_value and keep
// their sign: a low word of 0xFFFFFFFF is 4294967295 here and -1 there.
std::uint32_t word_number(const Call& call, int index) {
  return static_cast<std::uint32_t>(call.word(index));
}

std::int32_t word_value(const Call& call, int index) { return static_cast<std::int32_t>(call.word(index)); }

// An add answers the new record's number.
template <typename Add>
HostError adding(Call& c, Add add) {
  return on_table(c, [&](Table& t) {
    const HostError error = add(t);
    if (error == HostError::kNone) c.value = static_cast<std::intptr_t>(t.access().current);
    return error;
  });
}
HostError handle_add(Call& c) { return adding(c, [](Table& t) { return t.add(); }); }
HostError handle_append(Call& c) { return adding(c, [](Table& t) { return t.append(); }); }
HostError handle_delete(Call& c) { return on_table(c, [](Table& t) { return t.delete_current(); }); }
HostError handle_put(Call& c) { return on_table(c, [](Table& t) { return t.put(); }); }
HostError handle_put_by_number(Call& c) {
  return on_table(c, [&](Table& t) { return t.put_by_number(word_number(c, 0)); });
}

HostError handle_next(Call& c) { return on_table(c, [](Table& t) { return t.next(); }); }
HostError handle_previous(Call& c) { return on_table(c, [](Table& t) { return t.previous(); }); }
HostError handle_get_by_key(Call& c) {
  return on_key(c, [](Table& t, host::KeyDescriptor* k) { return t.get_by_key(k); });
}
HostError handle_get_by_number(Call& c) {
  return on_table(c, [&](Table& t) { return t.get_by_number(word_number(c, 0)); });
}
HostError handle_get_file_at_position(Call& c) {
  return on_table(c, [&](Table& t) { return t.get_file_at_position(c.string(0)); });
}
HostError handle_get_key_at_position(Call& c) {
  return on_key(c, [&](Table& t, host::KeyDescriptor* k) { return t.get_key_at_position(k, c.string(0)); });
}

HostError handle_at_start(Call& c) {
  // Set ahead of the table check, so a call without a usable table answers "at start" along with
  // its error.
  c.value = 1;
  return on_table_done(c, [&](Table& t) { c.value = t.at_start() ? 1 : 0; });
}
HostError handle_at_end(Call& c) {
  // As in handle_at_start: a loop that runs until the end also stops when the table is not usable.
  c.value = 1;
  return on_table_done(c, [&](Table& t) { c.value = t.at_end() ? 1 : 0; });
}
// The count is signed, so a negative one reaches Table::skip as negative.
HostError handle_skip(Call& c) {
  return on_table_done(c, [&](Table& t) { t.skip(word_value(c, 0)); });
}

// Orders. The dispatch keeps the order key and number beside the sequence.
HostError handle_set_file(Call& c) {
  if (c.table != nullptr) c.table->current_key = nullptr;
  return on_table_done(c, [](Table& t) { t.set_file_order(); });
}
HostError handle_set_file_by_key(Call& c) {
  if (c.table != nullptr) {
    c.table->current_key = nullptr;
    c.table->order_key = c.host_key;
  }
  return on_key_done(c, [](Table& t, host::KeyDescriptor* k) { t.set_file_by_key(k); });
}
HostError handle_set_file_at(Call& c) {
  if (c.table != nullptr) {
    c.table->current_key = nullptr;
    c.table->order_record_number = word_value(c, 0);
  }
  return on_table_done(c, [&](Table& t) { t.set_file_at(word_value(c, 0)); });
}
HostError handle_set_key(Call& c) {
  if (c.table != nullptr) c.table->current_key = c.key;
  return on_key_done(c, [](Table& t, host::KeyDescriptor* k) { t.set_key(k); });
}
HostError handle_set_key_at_value(Call& c) {
  if (c.table != nullptr) c.table->current_key = c.key;
  return on_key_done(c, [](Table& t, host::KeyDescriptor* k) { t.set_key_at_value(k); });
}
HostError handle_set_key_at_number(Call& c) {
  if (c.table != nullptr) {
    c.table->current_key = c.key;
    c.table->order_record_number = word_value(c, 0);
  }
  return on_key_done(c, [&](Table& t, host::KeyDescriptor* k) { t.set_key_at_number(k, word_value(c, 0)); });
}
HostError handle_set_key_at_entry(Call& c) {
  if (c.table != nullptr) {
    c.table->current_key = c.key;
    c.table->order_record_number = word_value(c, 0);
  }
  return on_key_done(c, [&](Table& t, host::KeyDescriptor* k) { t.set_key_at_entry(k, word_value(c, 0)); });
}

// The position copy of the resets, kept for the saved state.
HostError keep_position_copy(host::OpenTable* table, std::string_view position) {
  const auto length = static_cast<std::int32_t>(position.size());
  if (table->reset_position == nullptr || table->reset_position_length != length) {
    char* copy = static_cast<char*>(host::reallocate(table->reset_position, position.size() + 1));
    if (copy == nullptr) return HostError::kOutOfMemory;
    table->reset_position = copy;
    table->reset_position_length = length;
  }
  std::memcpy(table->reset_position, position.data(), position.size());
  table->reset_position[position.size()] = '\0';
  return HostError::kNone;
}

HostError handle_reset_file_to_position(Call& c) {
  if (c.table != nullptr) c.table->current_key = nullptr;
  return on_table(c, [&](Table& t) {
    if (HostError error = keep_position_copy(c.table, c.string(0)); error != HostError::kNone) return error;
    t.reset_file_to_position(c.string(0));
    return HostError::kNone;
  });
}
HostError handle_reset_key_to_position(Call& c) {
  if (c.table != nullptr) c.table->current_key = c.key;
  return on_key(c, [&](Table& t, host::KeyDescriptor* k) {
    if (HostError error = keep_position_copy(c.table, c.string(0)); error != HostError::kNone) return error;
    t.reset_key_to_position(k, c.string(0));
    return HostError::kNone;
  });
}

// Holds, watches, memos: requests for the next read.
HostError handle_hold(Call& c) {
  // No lock is taken here. The -1 replaces a time left by an earlier handle_hold_for, which would
  // otherwise still apply to this hold.
  if (c.table != nullptr) c.table->hold_time = -1;
  return on_table_done(c, [](Table& t) { t.access().hold_requested = true; });
}
// Checks the table before storing anything, so a refused call leaves the earlier hold_time in
// place.
HostError handle_hold_for(Call& c) {
  Table* table = usable(c);
  if (table == nullptr) return HostError::kNoDriverState;
  c.table->hold_time = word_value(c, 0);
  table->access().hold_requested = true;
  return HostError::kNone;
}
// A later put compares the stored record with the copy kept from the read and answers
// kRecordChanged when they differ.
HostError handle_watch(Call& c) {
  return on_table_done(c, [](Table& t) { t.access().watch_requested = true; });
}
// When the current record was read without memos, a put neither compares nor rewrites them, so the
// memos in the file stay as they are.
HostError handle_no_memos(Call& c) {
  return on_table_done(c, [](Table& t) { t.access().skip_memos_requested = true; });
}
HostError handle_release(Call& c) {
  return on_table_done(c, [](Table& t) { t.release_hold(); });
}

// The table lock.
HostError try_table_lock(Table& table) {
  if (pagefile::lock_numbered(table.file(), pagefile::table_lock_number(table.number())) != 0) return HostError::kTableLocked;
  return HostError::kNone;
}
HostError handle_lock(Call& c) {
  return on_table(c, [](Table& t) {
    HostError error;
    while ((error = try_table_lock(t)) == HostError::kTableLocked) {
    }
    return error;
  });
}
HostError handle_lock_wait(Call& c) {
  return on_table(c, [&](Table& t) {
    const long deadline = host::clock_ticks() + host::kClockTicksPerSecond * static_cast<long>(c.word(0));
    for (;;) {
      HostError error = try_table_lock(t);
      if (error == HostError::kNone) return error;
      Hst$DELAY(kLockWaitPauseMs);
      if (host::clock_ticks() >= deadline) return error;
    }
  });
}
HostError handle_unlock(Call& c) {
  return on_table_done(c, [](Table& t) { pagefile::unlock_numbered(t.file(), pagefile::table_lock_number(t.number())); });
}

// Numbers and texts.
HostError handle_record_number(Call& c) {
  return on_table_done(c, [&](Table& t) { c.value = static_cast<std::intptr_t>(t.access().current); });
}
HostError handle_records(Call& c) {
  return on_table_done(c, [&](Table& t) { c.value = static_cast<std::intptr_t>(count_add(t, kTableIndex, 0)); });
}
HostError handle_records_in_key(Call& c) {
  return on_key_done(c, [&](Table& t, host::KeyDescriptor* k) {
    c.value = static_cast<std::intptr_t>(count_add(t, k->number_in_file, 0));
  });
}
HostError handle_records_exceed(Call& c) {
  c.value = 0;
  Table* table = usable(c);
  if (table == nullptr) return HostError::kNone;
  c.value = count_add(*table, kTableIndex, 0) > word_number(c, 0) ? 1 : 0;
  return HostError::kNone;
}
HostError handle_position(Call& c) {
  return on_table_done(c, [&](Table& t) { c.text = t.position_text(); });
}
HostError handle_position_in_key(Call& c) {
  return on_key_done(c, [&](Table& t, host::KeyDescriptor* k) {
    c.text = t.key_position_text(k);
    t.access().position_text = c.text;
  });
}
bool skips_own(const host::OpenTable* table) { return (table->state_word & kStateSkipOwnEntry) != 0; }
HostError handle_duplicate_in_key(Call& c) {
  return on_key_done(c, [&](Table& t, host::KeyDescriptor* k) {
    c.value = t.duplicate_in_key(k, skips_own(c.table)) ? 1 : 0;
  });
}
HostError handle_duplicate_any(Call& c) {
  return on_table_done(c, [&](Table& t) {
    c.value = 0;
    for (int k = 0; k < t.key_count() && c.value == 0; ++k) {
      c.value = t.duplicate_in_key(&t.key(k), skips_own(c.table)) ? 1 : 0;
    }
  });
}
HostError handle_file_length(Call& c) {
  if (c.table != nullptr && (c.table->state_word & host::kStateOwnLength) != 0) {
    c.value = c.table->record_length;
    return HostError::kNone;
  }
  return on_table_done(c, [&](Table& t) { c.value = static_cast<std::intptr_t>(t.file().os_file().length()); });
}

// Commits.
HostError handle_flush(Call& c) { return on_table(c, [](Table& t) { return flush_table(t); }); }
HostError handle_stream(Call& c) {
  if (c.table != nullptr && (c.table->state_word & host::kStateStreaming) == 0) c.table->stream = 1;
  return HostError::kNone;
}
HostError handle_flush_stream(Call& c) {
  if (c.table == nullptr || c.table->stream == 0) return HostError::kNone;
  c.table->stream = 0;
  Table* table = usable(c);
  return table != nullptr ? flush_table(*table) : HostError::kNone;
}
HostError handle_logout_add(Call& c) {
  return on_table_done(c, [](Table& t) {
    pagefile::group_add(t.file());
    pagefile::begin_update(t.file());
  });
}
HostError handle_commit(Call& c) {
  int error = pagefile::group_commit(tree::tree_record_store());
  close_files_left_by_group();
  if (Table* table = usable(c)) {
    int ended = pagefile::end_update(table->file());
    if (error == 0) error = ended;
  }
  return host::to_host_error(error);
}
HostError handle_rollback(Call&) {
  pagefile::group_abandon();
  close_files_left_by_group();
  return HostError::kNone;
}

// BLOBs: the number is the low 16 bits of the first word.
int blob_number(const Call& c) { return static_cast<int>(c.word(0) & 0xFFFF); }
// Words 1 and 2 pass through unchanged. In word 0 the high half is ignored: 0x00020003 means BLOB
// 3.
HostError handle_blob_get_slice(Call& c) {
  return on_table(c, [&](Table& t) { return blob_get_slice(t, blob_number(c), c.word(1), c.word(2)); });
}
HostError handle_blob_put_slice(Call& c) {
  return on_table(c, [&](Table& t) { return blob_put_slice(t, blob_number(c), c.word(1), c.word(2)); });
}
HostError handle_blob_size(Call& c) {
  return on_table(c, [&](Table& t) {
    // Gives c.value a defined number even if blob_size fails without storing one, since the value
    // is set before the error is returned.
    std::uint32_t size = 0;
    HostError error = blob_size(t, blob_number(c), size);
    c.value = static_cast<std::intptr_t>(size);
    return error;
  });
}

// Clear: the record through the host, then every memo; a BLOB cleared to
// blank is emptied.
HostError handle_clear(Call& c) {
  host::OpenTable* t = c.table;
  if (t == nullptr) return HostError::kNoDriverState;
  Table* open = Table::of(t);
  const auto v = static_cast<std::int32_t>(c.word(0));
  Hst$CLEAR(t->record, c.file->layout, v);
  for (int m = 0; m < t->memo_count; ++m) {
    host::MemoDescriptor& memo = t->memos[m];
    if (is_blob(memo)) {
      if (v == 0 && open != nullptr && open->has_memo_states()) {
        MemoState& blob = open->memo(m);
        (void)resize_blob(blob, 0);
        blob.touched = true;
      }
      continue;
    }
    const bool binary = (memo.flags & kMemoBinary) != 0;
    Hst$storestr(memo.buffer, memo.size, nullptr, binary && v == 0 ? -1 : v);
  }
  return HostError::kNone;
}

// The handlers are local to this source, so an operation is reached only through its entry here;
// two codes may share one handler, as the record-number pair does.
constexpr HandlerEntry kHandlers[] = {
    {Op::kAdd, &handle_add},
    {Op::kAtStart, &handle_at_start},
    {Op::kAppend, &handle_append},
    {Op::kCommit, &handle_commit},
    {Op::kDelete, &handle_delete},
    {Op::kDuplicateAny, &handle_duplicate_any},
    {Op::kAtEnd, &handle_at_end},
    {Op::kGetByKey, &handle_get_by_key},
    {Op::kGetByNumber, &handle_get_by_number},
    {Op::kGetByKeyNumber, &handle_get_by_number},
    {Op::kHold, &handle_hold},
    {Op::kHoldFor, &handle_hold_for},
    {Op::kLock, &handle_lock},
    {Op::kLockWait, &handle_lock_wait},
    {Op::kLogoutAdd, &handle_logout_add},
    {Op::kNext, &handle_next},
    {Op::kRecordNumber, &handle_record_number},
    {Op::kRecordNumberInKey, &handle_record_number},
    {Op::kFlush, &handle_flush},
    {Op::kPut, &handle_put},
    {Op::kPrevious, &handle_previous},
    {Op::kRecords, &handle_records},
    {Op::kRecordsInKey, &handle_records_in_key},
    {Op::kRelease, &handle_release},
    {Op::kRollback, &handle_rollback},
    {Op::kSetFile, &handle_set_file},
    {Op::kSetFileByKey, &handle_set_file_by_key},
    {Op::kSetFileAt, &handle_set_file_at},
    {Op::kSetKey, &handle_set_key},
    {Op::kSetKeyAtValue, &handle_set_key_at_value},
    {Op::kSetKeyAtNumber, &handle_set_key_at_number},
    {Op::kSetKeyAtEntry, &handle_set_key_at_entry},
    {Op::kSkip, &handle_skip},
    {Op::kUnlock, &handle_unlock},
    {Op::kFileLength, &handle_file_length},
    {Op::kPutByNumber, &handle_put_by_number},
    {Op::kDuplicateInKey, &handle_duplicate_in_key},
    {Op::kWatch, &handle_watch},
    {Op::kPosition, &handle_position},
    {Op::kPositionInKey, &handle_position_in_key},
    {Op::kResetFileToPosition, &handle_reset_file_to_position},
    {Op::kResetKeyToPosition, &handle_reset_key_to_position},
    {Op::kNoMemos, &handle_no_memos},
    {Op::kGetFileAtPosition, &handle_get_file_at_position},
    {Op::kGetKeyAtPosition, &handle_get_key_at_position},
    {Op::kBlobGetSlice, &handle_blob_get_slice},
    {Op::kBlobPutSlice, &handle_blob_put_slice},
    {Op::kBlobSize, &handle_blob_size},
    {Op::kClear, &handle_clear},
    {Op::kStream, &handle_stream},
    {Op::kFlushStream, &handle_flush_stream},
    {Op::kRecordsExceed, &handle_records_exceed},
};

}  // namespace

// The span views a static array, so it stays valid for the whole run and the caller owns nothing.
std::span<const HandlerEntry> access_handlers() { return kHandlers; }

}  // namespace vlr::tables
