/*
 * Maps the table operations to small handlers that test the call and pass it to the lifecycle
 * functions. The entry gets the map through table_handlers; closing and discarding have functions
 * of their own that accept a missing table. An open takes more steps: it closes a table still
 * open, opens it afresh, and on success has keep_open_access note the access in the block and tell
 * the host.
 */
#include "tables/table_handlers.h"

#include <string>

#include "host/bracket.h"
#include "tables/lifecycle.h"

namespace vlr::tables {
namespace {

constexpr std::uint8_t kOptionAllowsCreate = 0x02;
constexpr std::int32_t kAccessSharingBits = 0x30;

void set_state_bit(host::OpenTable* table, std::uint32_t bit, bool on) {
  if (on) {
    table->state_word |= bit;
  } else {
    table->state_word &= ~bit;
  }
}

HostError handle_open(Call& call) {
  host::OpenTable* table = call.table;
  if (table == nullptr || table->file_name == nullptr || table->file_name[0] == '\0') {
    return HostError::kNoFileName;
  }
  if (table->registration != nullptr && table->registration->remote_in_use != 0) return HostError::kFileError;
  const auto access = static_cast<std::int32_t>(call.word(0));
  // The result of the close is dropped: the open goes ahead either way.
  if (is_open(table)) (void)close_table(table);
  if (HostError error = open_operation(table, static_cast<unsigned>(access)); error != HostError::kNone) {
    return error;
  }
  keep_open_access(call, access);
  call.value = 0;
  return HostError::kNone;
}

HostError handle_copy(Call& call) {
  if (call.table == nullptr) return HostError::kNotSupported;
  // The copy gives c_str() its terminating zero and lives until copy_table returns.
  return copy_table(call.table, std::string(call.string(0)).c_str());
}

HostError handle_create(Call& call) {
  if (call.table == nullptr || (call.table->option_bits & kOptionAllowsCreate) == 0) {
    return HostError::kCreateNotAllowed;
  }
  return create_table(call.table);
}

HostError handle_empty(Call& call) {
  if (call.table == nullptr) return HostError::kNotSupported;
  return empty_table(call.table);
}

HostError handle_remove(Call& call) {
  if (call.table == nullptr) return HostError::kNotSupported;
  return remove_table(call.table);
}

HostError handle_rename(Call& call) {
  if (call.table == nullptr) return HostError::kNotSupported;
  return rename_table(call.table, std::string(call.string(0)).c_str());
}

constexpr HandlerEntry kHandlers[] = {
    {Op::kOpen, &handle_open},     {Op::kOpenAlternate, &handle_open}, {Op::kCopy, &handle_copy},
    {Op::kCreate, &handle_create}, {Op::kEmpty, &handle_empty},        {Op::kRemove, &handle_remove},
    {Op::kRename, &handle_rename},
};

}  // namespace

std::span<const HandlerEntry> table_handlers() { return kHandlers; }

void keep_open_access(Call& call, std::int32_t access) {
  host::OpenTable* table = call.table;
  table->access_code = access;
  // Both bits are written on each open, set or cleared, so neither stays from an earlier access.
  // With access 0x12, 0x12 & 0x30 is 0x10 and the sharing bit goes on; with 0x02 it goes off.
  set_state_bit(table, host::kStateSharing, (access & kAccessSharingBits) != 0);
  set_state_bit(table, host::kStateAccessGiven, (access & static_cast<std::int32_t>(kAccessMask)) != 0);
  Hst$activate_drv(call.file, access, 1, 1, 1, 1, 1);
}

HostError close_for_entry(host::OpenTable* table) {
  return table == nullptr ? HostError::kNone : close_table(table);
}

void discard_for_entry(host::OpenTable* table) {
  if (table != nullptr) discard_table(table);
}

}  // namespace vlr::tables
