// Test tables for the record commands: KINDS holds a field of every type,
// an array, a group with its members, an overlay, a text memo, a binary
// memo and a BLOB, with keys over them; three records show each type at
// its edges.
#pragma once

#include <cstdint>
#include <string>

#include "program/declare.h"

namespace vlrtool::testing {

// The declaration of table `table` of the data file at path with the
// KINDS layout; oem makes a table that stores code page 437.
program::FileDeclaration kinds_declaration(const std::string& path, const std::string& table, bool oem = false);

// Creates the table (and the file when it is missing, enciphered when an
// owner password is given); with records, adds the three records. Answers
// 0 or the first host error.
int make_kinds_table(const std::string& path, const std::string& table, bool with_records, bool oem = false,
                     const std::string& owner = "");

}  // namespace vlrtool::testing
