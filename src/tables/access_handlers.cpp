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
#include "tables/access.h"
#include "tables/accessstate.h"
#include "tables/accesswrites.h"
#include "tables/blobslices.h"
#include "tables/endoperation.h"
#include "tables/memos.h"
#include "tables/metadata.h"
#include "tables/tablestate.h"
#include "tree/treerecordstore.h"

namespace vlr {
namespace {

constexpr int kOutOfMemory = 8;
constexpr int kTableLocked = 32;
constexpr std::uint32_t kStateSkipOwnEntry = 0x0002;
constexpr std::int32_t kLockWaitPauseMs = 1000;
constexpr long kTicksPerSecond = 100;

Handler table_open = nullptr;
int (*table_close)(OpenTable*) = nullptr;

bool usable(const Call& call) {
  return call.table != nullptr && call.table->page_file != nullptr && is_open(call.table);
}

// Wraps an operation on an open local table: remote files are not served
// here, and a table without a data file is 37.
template <typename Work>
int on_table(Call& call, Work work) {
  if (call.remote) return kNotSupported;
  if (!usable(call)) return kNoDataFile;
  return work(call.table);
}

template <typename Work>
int on_key(Call& call, Work work) {
  if (call.remote) return kNotSupported;
  if (!usable(call) || call.key == nullptr) return kNoDataFile;
  return work(call.table, call.key);
}

AccessState* state_of(Call& call) { return access_state(call.table); }

std::uint32_t word_number(const Call& call, int index) {
  return static_cast<std::uint32_t>(call.word(index));
}

int handle_add(Call& c) { return on_table(c, add_record); }
int handle_append(Call& c) { return on_table(c, append_record); }
int handle_delete(Call& c) { return on_table(c, delete_record); }
int handle_put(Call& c) { return on_table(c, put_record); }
int handle_put_by_number(Call& c) {
  return on_table(c, [&](OpenTable* t) { return put_by_number(t, word_number(c, 0)); });
}

int handle_next(Call& c) { return on_table(c, next); }
int handle_previous(Call& c) { return on_table(c, previous); }
int handle_get_by_key(Call& c) { return on_key(c, get_by_key); }
int handle_get_by_number(Call& c) {
  return on_table(c, [&](OpenTable* t) { return get_by_number(t, word_number(c, 0)); });
}
int handle_get_file_at_position(Call& c) {
  return on_table(c, [&](OpenTable* t) { return get_file_at_position(t, c.string(0)); });
}
int handle_get_key_at_position(Call& c) {
  return on_key(c, [&](OpenTable* t, KeyDescriptor* k) { return get_key_at_position(t, k, c.string(0)); });
}

int handle_at_start(Call& c) {
  c.value = 1;
  return on_table(c, [&](OpenTable* t) { c.value = at_start(t); return 0; });
}
int handle_at_end(Call& c) {
  c.value = 1;
  return on_table(c, [&](OpenTable* t) { c.value = at_end(t); return 0; });
}
int handle_skip(Call& c) {
  return on_table(c, [&](OpenTable* t) { return skip(t, static_cast<std::int32_t>(c.word(0))); });
}

// Orders. The dispatch keeps the order key and number beside the sequence.
int handle_set_file(Call& c) {
  if (c.table != nullptr) c.table->current_key = nullptr;
  return on_table(c, [](OpenTable* t) { set_file(t); return 0; });
}
int handle_set_file_by_key(Call& c) {
  if (c.table != nullptr) {
    c.table->current_key = nullptr;
    c.table->order_key = c.host_key;
  }
  return on_key(c, [](OpenTable* t, KeyDescriptor* k) { set_file_by_key(t, k); return 0; });
}
int handle_set_file_at(Call& c) {
  if (c.table != nullptr) {
    c.table->current_key = nullptr;
    c.table->order_record_number = static_cast<std::int32_t>(c.word(0));
  }
  return on_table(c, [&](OpenTable* t) { set_file_at(t, static_cast<std::int32_t>(c.word(0))); return 0; });
}
int handle_set_key(Call& c) {
  if (c.table != nullptr) c.table->current_key = c.key;
  return on_key(c, [](OpenTable* t, KeyDescriptor* k) { set_key(t, k); return 0; });
}
int handle_set_key_at_value(Call& c) {
  if (c.table != nullptr) c.table->current_key = c.key;
  return on_key(c, [](OpenTable* t, KeyDescriptor* k) { set_key_at_value(t, k); return 0; });
}
int handle_set_key_at_number(Call& c) {
  if (c.table != nullptr) {
    c.table->current_key = c.key;
    c.table->order_record_number = static_cast<std::int32_t>(c.word(0));
  }
  return on_key(c, [&](OpenTable* t, KeyDescriptor* k) {
    set_key_at_number(t, k, static_cast<std::int32_t>(c.word(0)));
    return 0;
  });
}
int handle_set_key_at_entry(Call& c) {
  if (c.table != nullptr) {
    c.table->current_key = c.key;
    c.table->order_record_number = static_cast<std::int32_t>(c.word(0));
  }
  return on_key(c, [&](OpenTable* t, KeyDescriptor* k) {
    set_key_at_entry(t, k, static_cast<std::int32_t>(c.word(0)));
    return 0;
  });
}

// The position copy of operations 63 and 64, kept for the saved state.
int keep_position_copy(OpenTable* table, std::string_view position) {
  const auto length = static_cast<std::int32_t>(position.size());
  if (table->reset_position == nullptr || table->reset_position_length != length) {
    char* copy = static_cast<char*>(host::reallocate(table->reset_position, position.size() + 1));
    if (copy == nullptr) return kOutOfMemory;
    table->reset_position = copy;
    table->reset_position_length = length;
  }
  std::memcpy(table->reset_position, position.data(), position.size());
  table->reset_position[position.size()] = '\0';
  return 0;
}

int handle_reset_file_to_position(Call& c) {
  if (c.table != nullptr) c.table->current_key = nullptr;
  return on_table(c, [&](OpenTable* t) {
    if (int error = keep_position_copy(t, c.string(0)); error != 0) return error;
    reset_file_to_position(t, c.string(0));
    return 0;
  });
}
int handle_reset_key_to_position(Call& c) {
  if (c.table != nullptr) c.table->current_key = c.key;
  return on_key(c, [&](OpenTable* t, KeyDescriptor* k) {
    if (int error = keep_position_copy(t, c.string(0)); error != 0) return error;
    reset_key_to_position(t, k, c.string(0));
    return 0;
  });
}

// Holds, watches, memos.
int handle_hold(Call& c) {
  if (c.table != nullptr) c.table->hold_time = -1;
  return on_table(c, [&](OpenTable*) {
    AccessState* s = state_of(c);
    if (s == nullptr) return kOutOfMemory;
    s->hold_requested = true;
    return 0;
  });
}
int handle_hold_for(Call& c) {
  if (c.table == nullptr || !usable(c)) return kNoDataFile;
  c.table->hold_time = static_cast<std::int32_t>(c.word(0));
  AccessState* s = state_of(c);
  if (s == nullptr) return kOutOfMemory;
  s->hold_requested = true;
  return 0;
}
int handle_watch(Call& c) {
  return on_table(c, [&](OpenTable*) {
    AccessState* s = state_of(c);
    if (s == nullptr) return kOutOfMemory;
    s->watch_requested = true;
    return 0;
  });
}
int handle_no_memos(Call& c) {
  return on_table(c, [&](OpenTable*) {
    AccessState* s = state_of(c);
    if (s == nullptr) return kOutOfMemory;
    s->skip_memos_requested = true;
    return 0;
  });
}
int handle_release(Call& c) {
  return on_table(c, [](OpenTable* t) { release_hold(t); return 0; });
}

// The table lock.
int try_table_lock(OpenTable* table) {
  if (lock_numbered(*table->page_file, table_lock_number(table_number(table))) != 0) return kTableLocked;
  return 0;
}
int handle_lock(Call& c) {
  return on_table(c, [](OpenTable* t) {
    int error;
    while ((error = try_table_lock(t)) == kTableLocked) {
    }
    return error;
  });
}
int handle_lock_wait(Call& c) {
  return on_table(c, [&](OpenTable* t) {
    const long deadline = host::clock_ticks() + kTicksPerSecond * static_cast<long>(c.word(0));
    for (;;) {
      int error = try_table_lock(t);
      if (error == 0) return 0;
      Hst$DELAY(kLockWaitPauseMs);
      if (host::clock_ticks() >= deadline) return error;
    }
  });
}
int handle_unlock(Call& c) {
  return on_table(c, [](OpenTable* t) {
    unlock_numbered(*t->page_file, table_lock_number(table_number(t)));
    return 0;
  });
}

// Numbers and texts.
int handle_record_number(Call& c) {
  return on_table(c, [&](OpenTable*) {
    AccessState* s = state_of(c);
    c.value = s == nullptr ? 0 : static_cast<std::intptr_t>(s->current);
    return 0;
  });
}
int handle_records(Call& c) {
  return on_table(c, [&](OpenTable* t) {
    c.value = static_cast<std::intptr_t>(count_add(t, kTableIndex, 0));
    return 0;
  });
}
int handle_records_in_key(Call& c) {
  return on_key(c, [&](OpenTable* t, KeyDescriptor* k) {
    c.value = static_cast<std::intptr_t>(count_add(t, k->number_in_file, 0));
    return 0;
  });
}
int handle_records_exceed(Call& c) {
  c.value = 0;
  if (!usable(c) || c.remote) return 0;
  c.value = count_add(c.table, kTableIndex, 0) > word_number(c, 0) ? 1 : 0;
  return 0;
}
int handle_position(Call& c) {
  return on_table(c, [&](OpenTable* t) {
    c.text = position_text(t);
    return 0;
  });
}
int handle_position_in_key(Call& c) {
  return on_key(c, [&](OpenTable* t, KeyDescriptor* k) {
    c.text = key_position_text(t, k);
    if (AccessState* s = state_of(c)) s->position_text = c.text;
    return 0;
  });
}
bool skips_own(const OpenTable* table) { return (table->state_word & kStateSkipOwnEntry) != 0; }
int handle_duplicate_in_key(Call& c) {
  return on_key(c, [&](OpenTable* t, KeyDescriptor* k) {
    c.value = duplicate_in_key(t, k, skips_own(t)) ? 1 : 0;
    return 0;
  });
}
int handle_duplicate_any(Call& c) {
  return on_table(c, [&](OpenTable* t) {
    c.value = 0;
    for (int k = 0; k < t->key_count && c.value == 0; ++k) {
      c.value = duplicate_in_key(t, &t->keys[k], skips_own(t)) ? 1 : 0;
    }
    return 0;
  });
}
int handle_file_length(Call& c) {
  if (c.table != nullptr && (c.table->state_word & kStateOwnLength) != 0) {
    c.value = c.table->record_length;
    return 0;
  }
  return on_table(c, [&](OpenTable* t) {
    c.value = static_cast<std::intptr_t>(t->page_file->os_file().length());
    return 0;
  });
}

// Commits.
int handle_flush(Call& c) { return on_table(c, flush_table); }
int handle_stream(Call& c) {
  if (c.table != nullptr && (c.table->state_word & kStateStreaming) == 0) c.table->stream = 1;
  return 0;
}
int handle_flush_stream(Call& c) {
  if (c.table == nullptr || c.table->stream == 0) return 0;
  c.table->stream = 0;
  return usable(c) ? flush_table(c.table) : 0;
}
int handle_logout_add(Call& c) {
  return on_table(c, [](OpenTable* t) {
    group_add(*t->page_file);
    begin_update(*t->page_file);
    return 0;
  });
}
int handle_commit(Call& c) {
  int error = group_commit(tree_record_store());
  if (usable(c)) {
    int ended = end_update(*c.table->page_file);
    if (error == 0) error = ended;
  }
  return error;
}
int handle_rollback(Call&) {
  group_abandon();
  return 0;
}

// BLOBs: the number is the low 16 bits of the first word.
int blob_number(const Call& c) { return static_cast<int>(c.word(0) & 0xFFFF); }
int handle_blob_get_slice(Call& c) {
  return on_table(c, [&](OpenTable* t) { return blob_get_slice(t, blob_number(c), c.word(1), c.word(2)); });
}
int handle_blob_put_slice(Call& c) {
  return on_table(c, [&](OpenTable* t) { return blob_put_slice(t, blob_number(c), c.word(1), c.word(2)); });
}
int handle_blob_size(Call& c) {
  return on_table(c, [&](OpenTable* t) {
    std::uint32_t size = 0;
    int error = blob_size(t, blob_number(c), size);
    c.value = static_cast<std::intptr_t>(size);
    return error;
  });
}

// Clear: the record through the host, then every memo; a BLOB cleared to
// blank is emptied.
int handle_clear(Call& c) {
  OpenTable* t = c.table;
  if (t == nullptr) return kNoDataFile;
  const auto v = static_cast<std::int32_t>(c.word(0));
  Hst$CLEAR(t->record, c.file->layout, v);
  for (int m = 0; m < t->memo_count; ++m) {
    MemoDescriptor& memo = t->memos[m];
    if (is_blob(memo)) {
      MemoState* blob = memo_state(memo);
      if (v == 0 && blob != nullptr) {
        resize_blob(*blob, 0);
        blob->touched = true;
      }
      continue;
    }
    const bool binary = (memo.flags & kMemoBinary) != 0;
    Hst$storestr(memo.buffer, memo.size, nullptr, binary && v == 0 ? -1 : v);
  }
  return 0;
}

// The access state lives until the table closes or opens again.
int close_with_access(OpenTable* table) {
  if (table != nullptr) drop_access_state(table);
  return table_close(table);
}
int open_with_access(Call& c) {
  if (c.table != nullptr) drop_access_state(c.table);
  return table_open(c);
}
int end_for_entry(OpenTable* table) { return end_table_operation(table); }

struct Entry {
  int operation;
  Handler handler;
};

constexpr Entry kHandlers[] = {
    {1, &handle_add},          {2, &handle_at_start},       {4, &handle_append},
    {8, &handle_commit},       {11, &handle_delete},        {12, &handle_duplicate_any},
    {14, &handle_at_end},      {15, &handle_get_by_key},    {16, &handle_get_by_number},
    {17, &handle_get_by_number}, {18, &handle_hold},    {19, &handle_hold_for},
    {20, &handle_lock},        {21, &handle_lock_wait},     {22, &handle_logout_add},
    {24, &handle_next},        {27, &handle_record_number}, {28, &handle_record_number},
    {29, &handle_flush},       {30, &handle_put},           {31, &handle_previous},
    {32, &handle_records},     {33, &handle_records_in_key}, {36, &handle_release},
    {40, &handle_rollback},    {41, &handle_set_file},      {42, &handle_set_file_by_key},
    {43, &handle_set_file_at}, {44, &handle_set_key},       {45, &handle_set_key_at_value},
    {46, &handle_set_key_at_number}, {47, &handle_set_key_at_entry}, {49, &handle_skip},
    {50, &handle_unlock},      {52, &handle_file_length},   {54, &handle_put_by_number},
    {57, &handle_duplicate_in_key}, {58, &handle_watch},    {61, &handle_position},
    {62, &handle_position_in_key}, {63, &handle_reset_file_to_position},
    {64, &handle_reset_key_to_position}, {65, &handle_no_memos},
    {66, &handle_get_file_at_position}, {67, &handle_get_key_at_position},
    {75, &handle_blob_get_slice}, {82, &handle_clear}, {76, &handle_blob_put_slice}, {77, &handle_blob_size},
    {92, &handle_stream},      {93, &handle_flush_stream},  {95, &handle_records_exceed},
};

}  // namespace

void register_access_handlers(Handler (*set)(int operation, Handler handler), Hooks& hooks) {
  // A code no part handles shows what an empty slot holds. A slot that holds
  // a handler someone plugged in for the time being keeps it.
  constexpr int kUnassigned = 127;
  const Handler empty = set(kUnassigned, nullptr);
  for (const Entry& entry : kHandlers) {
    Handler previous = set(entry.operation, entry.handler);
    if (previous != empty && previous != entry.handler) set(entry.operation, previous);
  }
  if (hooks.close_table != &close_with_access) {
    table_close = hooks.close_table;
    hooks.close_table = &close_with_access;
  }
  hooks.end_operation = &end_for_entry;
  constexpr int kOpen = 25;
  constexpr int kOpenShared = 48;
  Handler previous = set(kOpen, &open_with_access);
  if (previous != &open_with_access) table_open = previous;
  set(kOpenShared, &open_with_access);
}

}  // namespace vlr
