// Walks over the tables of a data file: looking a table's name up, stepping
// through the names in byte order, and deleting every record of one table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pagefile/pagefile.h"
#include "pagefile/storedrecord.h"

namespace vlr::tables {

// The table's name record, or nullptr. Owned by the tree.
pagefile::StoredRecord* find_table(pagefile::PageFile& file, const std::string& name);

// The table name after previous (the first name when there is none), or
// nothing after the last.
std::optional<std::string> next_table_name(pagefile::PageFile& file, const std::optional<std::string>& previous);

// The number in a name record's data.
std::uint32_t table_number_of(const pagefile::StoredRecord& name_record);

// Deletes every record whose key begins with the table number (its data,
// metadata, definition, collation, memo and key records); the name record
// stays. Needs update mode.
void delete_table_records(pagefile::PageFile& file, std::uint32_t table_number);

}  // namespace vlr::tables
