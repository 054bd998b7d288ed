#include "entry/attach.h"

#include <cstring>

#include "entry/textcopy.h"
#include "host/alloc.h"
#include "host/bracket.h"
#include "host/strings.h"

namespace vlr {
namespace {

constexpr int kOutOfMemory = 8;
constexpr int kMismatch = 47;


int build_memo(OpenTable* table, int position, HostMemoBlock* block) {
  MemoDescriptor& memo = table->memos[position];
  if (block == nullptr) return kMismatch;
  if (block->size > kMaxMemoSize || block->size < 0) return kMismatch;
  block->descriptor = &memo;
  memo.host_block = block;
  TextCopy name = copy_host_text(block->name, block->name_length);
  memo.name = name.text;
  TextCopy second = copy_host_text(block->second_name, block->second_name_length);
  memo.second_name = second.text;
  if (name.failed || second.failed) return kOutOfMemory;
  memo.flags = block->flags;
  memo.size = block->size;
  memo.buffer = static_cast<char*>(host::allocate(static_cast<std::size_t>(memo.size)));
  if (memo.buffer == nullptr && memo.size > 0) return kOutOfMemory;
  std::memset(memo.buffer, ' ', static_cast<std::size_t>(memo.size));
  block->buffer = memo.buffer;
  return 0;
}

int build_memos(OpenTable* table, HostFCB* file) {
  int count = file->memos == nullptr ? 0 : file->memo_count;
  if (count == 0) return 0;
  table->memos = static_cast<MemoDescriptor*>(host::allocate_zeroed(sizeof(MemoDescriptor) * count));
  if (table->memos == nullptr) return kOutOfMemory;
  for (int i = 0; i < count; ++i) {
    table->memo_count = i + 1;
    int error = build_memo(table, i, file->memos[i]);
    if (error != 0) return error;
  }
  return 0;
}

void free_memos(OpenTable* table) {
  for (int i = 0; i < table->memo_count; ++i) {
    MemoDescriptor& memo = table->memos[i];
    host::release(memo.name);
    host::release(memo.second_name);
    host::release(memo.buffer);
    memo.name = memo.second_name = memo.buffer = nullptr;
    if (memo.host_block != nullptr) {
      memo.host_block->buffer = nullptr;
      memo.host_block->descriptor = nullptr;
    }
  }
  host::release(table->memos);
  table->memos = nullptr;
  table->memo_count = 0;
}

int attach_parts(OpenTable* table, HostFCB* file, DriverRegistration* registration) {
  if (static_cast<std::uint32_t>(file->record_length) > static_cast<std::uint32_t>(kMaxRecordLength)) {
    return kMismatch;
  }
  TextCopy name = copy_host_text(file->name, file->name_length);
  table->file_name = name.text;
  TextCopy owner = copy_host_text(file->owner, file->owner_length);
  table->owner = owner.text;
  TextCopy options = copy_host_text(file->driver_options, file->driver_options_length);
  table->driver_options = options.text;
  if (name.failed || owner.failed || options.failed) return kOutOfMemory;
  table->file = file;
  table->record = file->record;
  table->record_length = file->record_length;
  table->registration = registration;
  table->option_bits = static_cast<std::uint8_t>((file->option_bits >> 1) & 0x3F);
  if (int error = build_fields(table, file->layout); error != 0) return error;
  if (int error = build_keys(table, file); error != 0) return error;
  return build_memos(table, file);
}

}  // namespace

int attach(HostFCB* file, DriverRegistration* registration) {
  auto* table = static_cast<OpenTable*>(host::allocate_zeroed(sizeof(OpenTable)));
  if (table == nullptr) return 0;
  file->open_table = table;
  if (int error = attach_parts(table, file, registration); error != 0) {
    detach(file);
    return error;
  }
  Hst$activate_drv(file, 0, 1, 1, 1, 1, 1);
  return 0;
}

int detach(HostFCB* file) {
  OpenTable* table = file->open_table;
  if (table != nullptr) {
    for (char* text : {table->file_name, table->second_name, table->owner,
                       table->driver_options, table->trace_file_name, table->deferred_text1,
                       table->deferred_text2, table->remote_driver, table->order_position,
                       table->pending_reposition, table->reset_position}) {
      host::release(text);
    }
    free_fields(table);
    free_keys(table);
    free_memos(table);
    host::release(table);
    file->open_table = nullptr;
  }
  Hst$deactivate_drv(file);
  return 0;
}

}  // namespace vlr
