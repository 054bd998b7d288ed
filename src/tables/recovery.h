// Writing a new data file from the records a salvage read out of a damaged
// one (tree/salvage.h). A table comes across when its definition can be read
// whole: its name, definition and collation records, every data record of
// the definition's length, and every memo and BLOB whose pieces are all
// there and whose record came across too. Key entries are not copied: every
// key of a table starts empty and marked for a build from its first record,
// and the table's record count is the number of records written. A table
// whose name record was lost is named RECOVERED_ and its number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tree/salvage.h"

namespace vlr::tables {

struct RecoveredTable {
  std::string name;
  std::uint32_t number = 0;
  bool renamed = false;        // its name record was lost
  std::string left_out;        // why the table did not come across; empty when it did
  std::uint32_t records = 0;   // data records written
  std::uint32_t memos = 0;     // memos and BLOBs written whole
  std::uint32_t records_lost = 0;  // of the wrong length, or of a table left out
  std::uint32_t memos_lost = 0;    // pieces missing, or their record lost
  std::uint32_t keys = 0;          // keys to build
};

struct Recovery {
  std::vector<RecoveredTable> tables;
  int error = 0;  // the host's number for a failed open or commit of the new file
};

// Writes the new data file at path (which must not exist yet), enciphered
// with owner_password when one is given.
Recovery write_recovered_file(const tree::Salvage& salvage, const char* path, const char* owner_password);

}  // namespace vlr::tables
