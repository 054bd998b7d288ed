// Naming a table: one text names the data file and, after the two
// characters "\!", the table inside it. The name record leads from a table's
// name to its table number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/hosterror.h"
#include "tree/ownedrecord.h"

namespace vlr::tables {

constexpr const char* kTableSeparator = "\\!";
constexpr const char* kUnnamedTable = "UNNAMED";
constexpr const char* kDataFileExtension = ".VLR";
// The room for a file name the driver completes or hands to the host.
constexpr std::size_t kLongestFileName = 260;

struct ParsedName {
  std::string file;   // completed with ".VLR"
  std::string table;  // upper-case; "UNNAMED" without a separator
  host::HostError error = host::HostError::kNone;  // the name check's answer
};

// Where the file part of text ends: the first "\!" whose preceding text is
// not an existing folder; npos when there is none.
std::size_t separator_position(const std::string& text);

// Cuts text at the first "\!" whose preceding text is not an existing
// folder, upper-cases the table name after it and completes the file part.
ParsedName parse_name(const char* text);

// The completed file name and, unless the table is unnamed, "\!" and the
// table name: the name used in messages.
std::string full_name(const ParsedName& name);

// REC_TABLENAME record: key 254 + the name's characters; data the table
// number, big-endian.
constexpr std::uint8_t REC_TABLENAME = 254;
constexpr std::uint32_t kTableNameDataLength = 4;

// A name record with the name and room for the number.
tree::OwnedRecord table_name_key(std::string_view name);

}  // namespace vlr::tables
