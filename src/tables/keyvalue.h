// Key values: the byte form of a key's components whose plain unsigned byte
// order is the key's order (signed and floating numbers, packed decimals,
// descending components and collated text included), and the key records
// built from it. Everything here is a pure function of the key descriptor
// and a record buffer; keeping the entries in step with the data records
// builds on these.
//
// A key record: table number (4, big-endian), key number (1), the encoded
// components (each exactly its field's total size), record number (4,
// big-endian). Without duplicates the record number is the record's data;
// with duplicates it ends the key, so equal values order by record number.
#pragma once

#include <cstdint>

#include "host/driverblocks.h"
#include "tree/ownedrecord.h"

namespace vlr::tables {

constexpr std::uint32_t kEntryKeyNumberAt = 4;
constexpr std::uint32_t kEntryValueAt = 5;
constexpr std::uint32_t kEntryRecordNumberSize = 4;

// What a key's entries take from their table.
struct KeyContext {
  std::uint32_t table_number = 0;
  const std::uint8_t* collation = nullptr;  // the table's 1152-byte collation table; binary when null
  bool oem = false;                         // the table's text is stored in OEM
};

// The sum of the key's components' total sizes.
std::uint32_t key_length(const host::KeyDescriptor& key);

// Writes key_length(key) bytes: each component encoded from the record.
void encode(const host::KeyDescriptor& key, const std::uint8_t* record, const KeyContext& context,
            std::uint8_t* destination);

// True when the key leaves out empty entries (flag 0x02) and every
// component of the record is empty: text all spaces (types 18 and 22), a
// first byte 0 (types 19 and 20), all bytes 0 (any other type).
bool is_left_out(const host::KeyDescriptor& key, const std::uint8_t* record);

// A key record with table number and key number (the key's number in the
// file) set, the components encoded from record (zeros without one) and
// the record number 0, to be set by the caller.
tree::OwnedRecord make_entry(const host::KeyDescriptor& key, const std::uint8_t* record,
                       const KeyContext& context);

// The record number in an entry's last four bytes.
std::uint32_t entry_record_number(const pagefile::StoredRecord& entry);
void set_entry_record_number(pagefile::StoredRecord& entry, std::uint32_t number);

}  // namespace vlr::tables
