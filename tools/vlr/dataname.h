// What a name on the command line names, by one rule for every command:
// the data file (its name completed with ".VLR" when it has no extension,
// as the library completes it) and, after "\!", a table. A data file lives
// only in a regular file: a folder, a pipe or a device is refused before
// anything opens it, and so is a name that only looks like the one the
// user meant (a folder that swallowed "\!T", a table named after a bare
// "!").
#pragma once

#include <string>
#include <string_view>

namespace vlrtool {

enum class NameUse {
  kFile,          // a data file alone, which must exist (info, check, tables...)
  kNewFile,       // a data file alone, which may not exist yet (recover's new file)
  kTable,         // a table of an existing data file (dump, import, count...)
  kTableToCreate  // a table of a data file that may not exist yet (create)
};

struct DataName {
  std::string file;     // the completed data file name, as the library opens it
  std::string table;    // "UNNAMED" when the name has no table part
  std::string problem;  // why the name cannot be used; empty when it can
  int status = 0;       // the exit status for a problem
};

DataName data_name(std::string_view text, NameUse use);

}  // namespace vlrtool
