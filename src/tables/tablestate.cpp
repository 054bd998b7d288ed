/*
 * Reads and writes the state pointers, table number and flags kept inside the caller's table and
 * memo blocks. The pointers are copied in and out as raw bytes, so the fields need neither pointer
 * type nor alignment; nothing here allocates or frees what they point to.
 */
#include "tables/tablestate.h"

#include <cstring>

#include "tables/bytes.h"

namespace vlr {

// A wider pointer would make the copies below overrun the field.
static_assert(sizeof(TableState*) <= sizeof(OpenTable::table_state));
static_assert(sizeof(MemoState*) <= sizeof(MemoDescriptor::blob_state));

TableState* table_state(const OpenTable* table) {
  TableState* state;
  std::memcpy(&state, table->table_state, sizeof state);
  return state;
}

void set_table_state(OpenTable* table, TableState* state) {
  std::memcpy(table->table_state, &state, sizeof state);
}

MemoState* memo_state(const MemoDescriptor& memo) {
  MemoState* state;
  std::memcpy(&state, memo.blob_state, sizeof state);
  return state;
}

void set_memo_state(MemoDescriptor& memo, MemoState* state) {
  std::memcpy(memo.blob_state, &state, sizeof state);
}

std::uint32_t table_number(const OpenTable* table) {
  std::uint8_t bytes[4];
  std::memcpy(bytes, &table->table_number, sizeof bytes);
  return load_be32(bytes);
}

// The field holds big-endian bytes: 1 is stored as 00 00 00 01, which a little-endian machine
// reading it directly would see as 16777216.
void set_table_number(OpenTable* table, std::uint32_t number) {
  std::uint8_t bytes[4];
  store_be32(bytes, number);
  std::memcpy(&table->table_number, bytes, sizeof bytes);
}

bool is_open(const OpenTable* table) { return (table->state_flags & kTableOpen) != 0; }

bool stores_oem(const OpenTable* table) { return (table->option_bits & kOptionOem) != 0; }

}  // namespace vlr
