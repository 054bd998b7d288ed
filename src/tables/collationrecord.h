// A table's collation record: the collation table its keys were built with
// and whether its text is stored in the OEM character set.
#pragma once

#include <cstdint>

#include "host/driverblocks.h"
#include "tree/ownedrecord.h"

namespace vlr::tables {

class Table;

// Key table number (4, big-endian), 251, 1; data the OEM flag (1) and the
// collation table (1152).
constexpr std::uint8_t REC_COLLATION = 251;
constexpr std::uint32_t kCollationKeyLength = 6;
constexpr std::uint32_t kCollationDataLength = 1 + 1152;

tree::OwnedRecord collation_key(std::uint32_t table, std::uint32_t data_length = 0);

// Takes the stored collation table and OEM option into the open table;
// with take_out deletes the record. A table without one (emptied, renamed)
// takes the host's current collation table and keeps its declared OEM
// option. Answers whether there was one.
bool load_collation(Table& table, bool take_out);

// Replaces the table's collation record by one made from the host's
// current collation table and the table's OEM option. Needs update mode.
void write_collation(Table& table);

}  // namespace vlr::tables
