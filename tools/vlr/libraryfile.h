// Opening a data file, or a table of one, through the public library
// (include/vellanor) with the run's owner password, for the commands built
// on it.
#pragma once

#include <optional>
#include <string>

#include "vellanor/file.h"
#include "vellanor/table.h"

namespace vlrtool {

struct LibraryFile {
  std::optional<vlr::File> file;  // empty when the open failed
  std::string problem;            // why, for the message
  int status = 0;                 // the exit status for a failure
};

// Opens path reading only, or for writing and creating the file when it is
// missing (enciphered with VLR_OWNER when that is set).
LibraryFile open_library_file(const std::string& path, bool create);

// Opens an existing data file, reading only or for writing too, for the
// commands that read or change its tables: a missing file, one that is no
// data file or one that cannot be opened is bad usage (2), a corrupted one
// a problem found (1).
LibraryFile open_existing_file(const std::string& path, bool writing);

struct LibraryTable {
  std::optional<vlr::Table> table;  // empty when the open failed
  std::string problem;              // why, for the message
  int status = 0;                   // the exit status for a failure
};

// Opens NAME (a file, optionally "\!" and a table) from the table's stored
// definition, reading only or for writing too; its file is opened once.
LibraryTable open_library_table(const std::string& name, bool writing);

// The message of a library error, without the file's name, which the
// commands print themselves: "no table NOPE", "duplicate key".
std::string library_problem(const std::exception& failure);

// A library error in words, for the failures of a record or key
// operation: "record held by another process", "disk full", a corruption
// as "data corruption 7"; the number only for one without words.
std::string error_text(const std::exception& failure);

// The message of a library error met while reading a file's contents.
std::string reading_problem(const std::exception& failure);

}  // namespace vlrtool
