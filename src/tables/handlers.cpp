#include "tables/handlers.h"

#include <string>

#include "host/bracket.h"
#include "tables/lifecycle.h"
#include "tables/tablestate.h"

namespace vlr {
namespace {

constexpr int kCopy = 9;
constexpr int kCreate = 10;
constexpr int kEmpty = 13;
constexpr int kOpen = 25;
constexpr int kOpenShared = 48;
constexpr int kRemove = 37;
constexpr int kRename = 38;

constexpr int kNoFileName = 45;
constexpr int kCreateNotAllowed = 54;
constexpr int kServedRemotely = 90;
constexpr std::uint8_t kOptionAllowsCreate = 0x02;
constexpr std::int32_t kAccessSharingBits = 0x30;

int close_for_entry(OpenTable* table) { return table == nullptr ? 0 : close_table(table); }

// Remote files are served by their remote driver; until one is plugged in
// the calls that would go there are not supported.
bool refused_remote(const Call& call) { return call.remote || call.table == nullptr; }

void set_state_bit(OpenTable* table, std::uint32_t bit, bool on) {
  if (on) {
    table->state_word |= bit;
  } else {
    table->state_word &= ~bit;
  }
}

}  // namespace

int handle_open(Call& call) {
  OpenTable* table = call.table;
  if (table == nullptr || table->file_name == nullptr || table->file_name[0] == '\0') return kNoFileName;
  if (call.remote) return kNotSupported;
  if (table->registration != nullptr && table->registration->remote_in_use != 0) return kServedRemotely;
  const auto access = static_cast<std::int32_t>(call.word(0));
  if (is_open(table)) close_table(table);
  if (int error = open_operation(table, static_cast<unsigned>(access)); error != 0) return error;
  table->access_code = access;
  set_state_bit(table, kStateSharing, (access & kAccessSharingBits) != 0);
  set_state_bit(table, kStateAccessGiven, (access & static_cast<std::int32_t>(kAccessMask)) != 0);
  Hst$activate_drv(call.file, access, 1, 1, 1, 1, 1);
  call.value = 0;
  return 0;
}

int handle_copy(Call& call) {
  if (refused_remote(call)) return kNotSupported;
  return copy_table(call.table, std::string(call.string(0)).c_str());
}

int handle_create(Call& call) {
  if (call.table == nullptr || (call.table->option_bits & kOptionAllowsCreate) == 0) return kCreateNotAllowed;
  if (call.remote) return kNotSupported;
  return create_table(call.table);
}

int handle_empty(Call& call) {
  if (refused_remote(call)) return kNotSupported;
  return empty_table(call.table);
}

int handle_remove(Call& call) {
  if (refused_remote(call)) return kNotSupported;
  return remove_table(call.table);
}

int handle_rename(Call& call) {
  if (refused_remote(call)) return kNotSupported;
  return rename_table(call.table, std::string(call.string(0)).c_str());
}

void register_table_handlers(Handler (*set)(int operation, Handler handler), Hooks& hooks) {
  set(kOpen, &handle_open);
  set(kOpenShared, &handle_open);
  set(kCopy, &handle_copy);
  set(kCreate, &handle_create);
  set(kEmpty, &handle_empty);
  set(kRemove, &handle_remove);
  set(kRename, &handle_rename);
  hooks.close_table = &close_for_entry;
}

}  // namespace vlr
