// Opening a data file through the public library (include/vellanor) with
// the run's owner password, for the commands built on it.
#pragma once

#include <optional>
#include <string>

#include "vellanor/file.h"

namespace vlrtool {

struct LibraryFile {
  std::optional<vlr::File> file;  // empty when the open failed
  std::string problem;            // why, for the message
  int status = 0;                 // the exit status for a failure
};

// Opens path reading only, or for writing and creating the file when it is
// missing (enciphered with VLR_OWNER when that is set).
LibraryFile open_library_file(const std::string& path, bool create);

// The message of a library error, without the file's name, which the
// commands print themselves: "no table NOPE", "duplicate key (40)".
std::string library_problem(const std::exception& failure);

}  // namespace vlrtool
