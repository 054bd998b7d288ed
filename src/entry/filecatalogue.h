// The file catalogue: what the library reads of a data file that the
// entry has no operation for. The tables of a data file with their numbers
// and counts, the collation an open table's keys are built with, a key's
// mark, and a key's value in its entries' byte form. All are read from the
// table layer below, for reading only, with a corruption unwinding to the
// caller; every change goes through the entry's operations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/driverblocks.h"

namespace vlr::entry {

struct StoredTable {
  std::string name;  // in the file's character set
  std::uint32_t number = 0;
  std::optional<std::uint32_t> records;  // the count of its metadata, when there is one
};

struct TableList {
  int error = 0;       // the host error of the open, 0 when the names were read
  int corruption = 0;  // with error 90, the corruption's number
  std::vector<StoredTable> tables;  // in byte order of their names
};

// Opens the data file for reading, shared, with the owner password; with
// counts, each table's number and record count are read too.
TableList list_tables(const std::string& file_name, const std::string& owner, bool counts);

// The key's mark: the lowest record number whose entry may be missing, 0
// when the key is complete (or its mark cannot be read).
std::uint32_t key_mark(const host::OpenTable& table, int key);

// The key's value in a record as its entries hold it, whose byte order is
// the key's order: what a walk in key order compares its end with.
std::string encoded_key(const host::OpenTable& table, int key, const std::uint8_t* record);

// The name of the collation table of an open table ("BINARY", "WESTERN").
std::string collation_name(const host::OpenTable& table);

}  // namespace vlr::entry
