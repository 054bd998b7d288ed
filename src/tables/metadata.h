// The two counters a table and each of its keys keep in their REC_METADATA
// record: the count of data records (or key entries), and a second value:
// the table's flags word, or a key's mark, the lowest record number whose
// entry may be missing or stale (0 when the key is complete).
#pragma once

#include <cstdint>

#include "host/driverblocks.h"
#include "pagefile/pagefile.h"
#include "tree/ownedrecord.h"

namespace vlr::tables {

class Table;

// REC_METADATA: key table number (4, big-endian), 246, index; data count
// (4, little-endian) and second value (4, little-endian).
constexpr std::uint8_t REC_METADATA = 246;
constexpr std::uint32_t kMetadataKeyLength = 6;
constexpr std::uint32_t kMetadataDataLength = 8;
constexpr std::uint32_t kMetadataCountAt = 0;
constexpr std::uint32_t kMetadataSecondAt = 4;
// The index byte of the table's own record; keys use their key number.
constexpr int kTableIndex = 243;

// A metadata record of the table's index, both values 0.
tree::OwnedRecord metadata_record(std::uint32_t table, int index);

// Inserts fresh metadata records for the table and each of its keys (each
// in the key's own file) and points the metadata cursors at them.
void insert_fresh_metadata(Table& table);
// The same for key k alone, whose metadata record must be missing (a
// run-time key's new private file).
void insert_fresh_key_metadata(Table& table, int k);
// Points the table's and keys' metadata cursors at their records.
void aim_metadata_cursors(Table& table);

// Adds delta to the count and answers the new count; 0 when the record is
// missing (nothing is written then). An unchanged value writes nothing.
std::uint32_t count_add(Table& table, int index, std::int32_t delta);

// The second value; the setters write only a changed value. All three make
// a missing record first, with zeros.
std::uint32_t second_get(Table& table, int index);
void second_set(Table& table, int index, std::uint32_t value);
// Lowers the second value to number; a stored 0 counts as above every number.
void second_lower(Table& table, int index, std::uint32_t number);

// The lower comparison alone: whether number replaces stored.
constexpr bool lowers(std::uint32_t stored, std::uint32_t number) {
  return stored - 1u > number - 1u;
}

}  // namespace vlr::tables
