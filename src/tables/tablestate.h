// What the driver keeps for an open table beyond the host-visible head of
// its OpenTable: the cursors, the record copies, the collation table, and
// per memo its piece cursor, BLOB memory and watch copy. The OpenTable and
// each memo descriptor carry a pointer to their state in their reserved
// driver bytes; the state exists from the start of an open until the close.
#pragma once

#include <cstdint>
#include <string>

#include "host/driverblocks.h"
#include "platform/win32.h"

namespace vlr {

class Cursor;
class PageFile;

constexpr std::size_t kCollationTableSize = 1152;

// OpenTable state_flags bits.
constexpr std::uint16_t kTableOpen = 0x0001;
constexpr std::uint16_t kTableFullBuild = 0x0100;
// OpenTable option_bits: the table's text is stored in the OEM character set.
constexpr std::uint8_t kOptionOem = 0x10;

struct MemoState {
  Cursor* cursor = nullptr;             // inserts the memo's pieces
  platform::HGLOBAL block = nullptr;    // a BLOB's movable memory, locked while it exists
  std::uint8_t* address = nullptr;      // the block's locked address
  std::uint32_t length = 0;             // a BLOB's data length
  bool touched = false;                 // set by the BLOB operations, cleared after record work
  char* watch_copy = nullptr;           // a text memo's stored bytes as last read under watch
  std::uint32_t watch_length = 0;       // how many stored bytes the watch copy holds
};

struct TableState {
  std::string table_name;             // upper-case, as in its name record
  Cursor* metadata_cursor = nullptr;  // on the table's REC_METADATA record
  Cursor* data_cursor = nullptr;      // new data records go in through it
  std::uint8_t* saved_copy = nullptr;   // record length bytes
  std::uint8_t* stored_copy = nullptr;  // record length bytes
  std::uint8_t collation[kCollationTableSize] = {};
  bool memos_skipped = false;  // the current record was read without its memos
  bool watched = false;        // the next read is under watch
};

// nullptr while the table is not open.
TableState* table_state(const OpenTable* table);
void set_table_state(OpenTable* table, TableState* state);
MemoState* memo_state(const MemoDescriptor& memo);
void set_memo_state(MemoDescriptor& memo, MemoState* state);

// The table number as a number (the OpenTable keeps its big-endian bytes).
std::uint32_t table_number(const OpenTable* table);
void set_table_number(OpenTable* table, std::uint32_t number);

bool is_open(const OpenTable* table);
bool stores_oem(const OpenTable* table);

}  // namespace vlr
