#include "tables/accessstate.h"

#include <cstring>
#include <new>

namespace vlr {
namespace {

// The table state pointer takes the first bytes of the OpenTable's table
// state area; the access state pointer follows at a fixed offset that
// leaves room for a 64-bit pointer there.
constexpr std::size_t kAccessStateAt = 8;
static_assert(kAccessStateAt + sizeof(AccessState*) <= sizeof(OpenTable::table_state));

AccessState* stored_pointer(const OpenTable* table) {
  AccessState* state;
  std::memcpy(&state, table->table_state + kAccessStateAt, sizeof state);
  return state;
}

void store_pointer(OpenTable* table, AccessState* state) {
  std::memcpy(table->table_state + kAccessStateAt, &state, sizeof state);
}

}  // namespace

AccessState* access_state(OpenTable* table) {
  AccessState* state = stored_pointer(table);
  if (state == nullptr) {
    state = new (std::nothrow) AccessState();
    store_pointer(table, state);
  }
  return state;
}

void drop_access_state(OpenTable* table) {
  delete stored_pointer(table);
  store_pointer(table, nullptr);
}

void clear_requests(AccessState& state) {
  state.hold_requested = false;
  state.watch_requested = false;
  state.skip_memos_requested = false;
}

}  // namespace vlr
