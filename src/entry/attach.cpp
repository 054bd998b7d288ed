/*
 * Turns a host file declaration into an OpenTable and takes it apart again. attach allocates a
 * zeroed table, hangs it on the HostFCB and has attach_parts fill it in a fixed order: length
 * check, text copies, fields, keys, memos. Copies are stored in the table before their failure is
 * reported, so detach serves both as the normal end and as the clean-up after a step that stopped
 * halfway. Memo descriptors and the host's memo blocks point at each other from build_memo until
 * free_memos.
 */
#include "entry/attach.h"

#include <cstring>

#include "entry/textcopy.h"
#include "host/alloc.h"
#include "host/bracket.h"
#include "host/secret.h"
#include "host/strings.h"
#include "pagefile/corruption.h"
#include "props/traceproperties.h"
#include "tables/table_handlers.h"

namespace vlr::entry {
namespace {

using host::HostError;

HostError build_memo(host::OpenTable* table, int position, HostMemoBlock* block) {
  host::MemoDescriptor& memo = table->memos[position];
  if (block == nullptr) return HostError::kMismatch;
  // A size of 0 passes; a negative one is refused before it could become a huge allocation size.
  if (block->size > host::driver_limit::kLargestMemo || block->size < 0) return HostError::kMismatch;
  block->descriptor = &memo;
  memo.host_block = block;
  TextCopy name = copy_host_text(block->name, block->name_length);
  memo.name = name.text;
  TextCopy second = copy_host_text(block->second_name, block->second_name_length);
  memo.second_name = second.text;
  // Tested only after both copies are stored, so free_memos finds whichever one succeeded.
  if (name.failed || second.failed) return HostError::kOutOfMemory;
  memo.flags = block->flags;
  memo.size = block->size;
  memo.buffer = static_cast<char*>(host::allocate(static_cast<std::size_t>(memo.size)));
  // A null buffer is a failure only when bytes were asked for.
  if (memo.buffer == nullptr && memo.size > 0) return HostError::kOutOfMemory;
  std::memset(memo.buffer, ' ', static_cast<std::size_t>(memo.size));
  block->buffer = memo.buffer;
  return HostError::kNone;
}

HostError build_memos(host::OpenTable* table, HostFCB* file) {
  int count = file->memos == nullptr ? 0 : file->memo_count;
  if (count == 0) return HostError::kNone;
  table->memos = static_cast<host::MemoDescriptor*>(host::allocate_zeroed(sizeof(host::MemoDescriptor) * count));
  if (table->memos == nullptr) return HostError::kOutOfMemory;
  for (int i = 0; i < count; ++i) {
    // Counted before it is built: if the second of three memos fails, memo_count is 2 and
    // free_memos also releases what that memo already got.
    table->memo_count = i + 1;
    HostError error = build_memo(table, i, file->memos[i]);
    if (error != HostError::kNone) return error;
  }
  return HostError::kNone;
}

void free_memos(host::OpenTable* table) {
  for (int i = 0; i < table->memo_count; ++i) {
    host::MemoDescriptor& memo = table->memos[i];
    host::release(memo.name);
    host::release(memo.second_name);
    host::release(memo.buffer);
    memo.name = memo.second_name = memo.buffer = nullptr;
    // Null when build_memo refused the block before linking it; otherwise the host's block must
    // lose its pointers to memory that is going away.
    if (memo.host_block != nullptr) {
      memo.host_block->buffer = nullptr;
      memo.host_block->descriptor = nullptr;
    }
  }
  host::release(table->memos);
  table->memos = nullptr;
  table->memo_count = 0;
}

HostError attach_parts(host::OpenTable* table, HostFCB* file, host::DriverRegistration* registration) {
  // Compared unsigned, so a negative length is refused too: -1 becomes 4294967295.
  if (static_cast<std::uint32_t>(file->record_length) > static_cast<std::uint32_t>(host::driver_limit::kLargestRecord)) {
    return HostError::kMismatch;
  }
  TextCopy name = copy_host_text(file->name, file->name_length);
  table->file_name = name.text;
  TextCopy owner = copy_host_text(file->owner, file->owner_length);
  table->owner = owner.text;
  TextCopy options = copy_host_text(file->driver_options, file->driver_options_length);
  table->driver_options = options.text;
  if (name.failed || owner.failed || options.failed) return HostError::kOutOfMemory;
  table->file = file;
  table->record = file->record;
  table->record_length = file->record_length;
  table->registration = registration;
  // Drops bit 0 and keeps the six bits above it: 0x7F gives 0x3F, 0x80 gives 0.
  table->option_bits = static_cast<std::uint8_t>((file->option_bits >> 1) & 0x3F);
  // Fields come before keys because key components point at the field descriptors.
  if (HostError error = build_fields(table, file->layout); error != HostError::kNone) return error;
  if (HostError error = build_keys(table, file); error != HostError::kNone) return error;
  return build_memos(table, file);
}

}  // namespace

HostError attach(HostFCB* file, host::DriverRegistration* registration) {
  auto* table = static_cast<host::OpenTable*>(host::allocate_zeroed(sizeof(host::OpenTable)));
  if (table == nullptr) return HostError::kNone;
  // Set before attach_parts runs, since detach finds the half-built table through this pointer.
  file->open_table = table;
  if (HostError error = attach_parts(table, file, registration); error != HostError::kNone) {
    detach(file);
    return error;
  }
  Hst$activate_drv(file, 0, 1, 1, 1, 1, 1);
  return HostError::kNone;
}

HostError detach(HostFCB* file) {
  host::OpenTable* table = file->open_table;
  if (table != nullptr) {
    // A table whose close was skipped, for a corruption caught on it, is
    // released here; one more corruption met on the way changes nothing.
    try {
      tables::discard_for_entry(table);
    } catch (const pagefile::DataCorruption&) {
    }
    props::close_trace_file(*table);
    host::release_wiped(table->owner);
    for (char* text : {table->file_name, table->second_name,
                       table->driver_options, table->trace_file_name, table->deferred_text1,
                       table->deferred_text2, table->remote_driver, table->order_position,
                       table->pending_reposition, table->reset_position}) {
      host::release(text);
    }
    free_fields(table);
    free_keys(table);
    free_memos(table);
    host::release(table);
    // With the pointer cleared, a second detach skips the releases and only tells the host again.
    file->open_table = nullptr;
  }
  Hst$deactivate_drv(file);
  return HostError::kNone;
}

}  // namespace vlr::entry
