// What the entry has no operation for: the names of a data file's tables,
// and the collation an open table's keys are built with. Both are read from
// the table layer below, for reading only; every change goes through the
// entry.
#pragma once

#include <string>
#include <vector>

#include "host/driverblocks.h"

namespace vellanor {

struct TableList {
  int error = 0;       // the host error of the open, 0 when the names were read
  int corruption = 0;  // with error 90, the corruption's number
  std::vector<std::string> names;  // in byte order, in the file's character set
};

// Opens the data file for reading, shared, with the owner password.
TableList list_tables(const std::string& file_name, const std::string& owner);

// The name of the collation table of an open table ("BINARY", "WESTERN").
std::string collation_name(const vlr::OpenTable& table);

}  // namespace vellanor
