// Opening a data file read-only for the tool's table commands, with the
// owner password from ownerpassword.h.
#pragma once

#include <string>

namespace vlr {
class PageFile;
}

namespace vlrtool {

struct TableFile {
  vlr::PageFile* file = nullptr;  // nullptr when the open failed
  std::string problem;            // why, for the message
  int status = 0;                 // the exit status for a failure
  std::string owner;              // the owner password that opened it, empty for none
};

// Opens an existing data file sharing it with everyone, reading only.
TableFile open_table_file(const std::string& name);
// Closes the file and forgets its owner password.
void close_table_file(TableFile& file);

}  // namespace vlrtool
