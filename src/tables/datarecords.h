// A table's rows: REC_DATA records keyed by table number and record number,
// and the lookups by record number and by record kind that the rest of the
// table code uses. Record numbers come from the data file's one counter,
// shared with table numbers, and are never reused.
#pragma once

#include <cstdint>

#include "host/driverblocks.h"
#include "pagefile/pagefile.h"
#include "tree/ownedrecord.h"
#include "tree/recordtree.h"

namespace vlr::tables {

class Table;

// REC_DATA: key table number (4, big-endian), 243, record number (4,
// big-endian); data the record buffer.
constexpr std::uint8_t REC_DATA = 243;
constexpr std::uint32_t kDataKeyLength = 9;
// Every record of a table starts with the table number and a type byte.
constexpr std::uint32_t kTablePrefixLength = 5;

enum class Search { kExact, kForward, kBackward };

// Whether both records begin with the same table number and type byte.
bool same_table_and_kind(const pagefile::StoredRecord& a, const pagefile::StoredRecord& b);

// A data record's key with data_length bytes of room after it.
tree::OwnedRecord data_key(std::uint32_t table, std::uint32_t record_number,
                     std::uint32_t data_length = 0);
std::uint32_t record_number_of(const pagefile::StoredRecord& data_record);

// The next record number of the table's file; needs update mode.
std::uint32_t issue_record_number(Table& table);

// The PageFile holding records of the given index: 243 (REC_DATA) the
// table's, a key number that key's own file.
pagefile::PageFile& file_of_index(Table& table, int index);

// The remembered leaf of the records of the given index (as above), for the
// searches and inserts of the table's changes.
tree::LeafHint& leaf_hint_of(Table& table, int index);

// The first (forward) or last (backward) record of the table with type byte
// index; nullptr when there is none.
pagefile::StoredRecord* find_kind(Table& table, int index, Search direction);
// The data record numbered number (exact), or the first after or the last
// before it.
pagefile::StoredRecord* find_data(Table& table, std::uint32_t number, Search mode);
// The data record numbered number, exactly, and the leaf it is in. The
// leaf of the last one found this way is looked in first: the data records
// of one walk or one change are often neighbours, and a key between a
// leaf's first and last record can lie in no other leaf.
tree::FoundRecord find_data_near_last(Table& table, std::uint32_t number);
// The same three searches for any probe of the table (a data key or a key
// entry) in file: the answer shares the probe's first five bytes.
pagefile::StoredRecord* find_near(pagefile::PageFile& file, const pagefile::StoredRecord& probe, Search mode);

}  // namespace vlr::tables
