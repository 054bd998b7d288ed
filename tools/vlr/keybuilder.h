// Building the keys of a table opened through the library, for vlr build,
// vlr compact and vlr import --append. The build's progress feeds the
// tool's one bar (progress.h), and an interrupt stops it, which leaves the key marked so that the next build resumes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "vellanor/table.h"

namespace vlrtool {

struct BuildRequest {
  int key = -1;       // the key's place in the schema; -1 for every key
  bool full = false;  // rebuild from the first record, whatever the marks say
  bool trim = false;  // cut the data file at its logical end afterwards
  // With every key: the keys kept on demand too (a run-time key, whose
  // entries live in memory only, is never built into the file).
  bool on_demand_too = false;
  // Whether each key's count of entries is printed after a build.
  bool show_entries = true;
  // Where a record came from, for the message on a refused duplicate
  // ("line 12 of rows.csv"); empty when nothing more is known.
  std::function<std::string(std::uint32_t)> origin = {};
};

// Runs the build and says on standard error what went wrong, with the
// record number of the first duplicate when a key without duplicates
// refused one. name is the table as the user gave it. Answers the exit
// status: 0 built, 1 failed or stopped.
int build_keys(vlr::Table& table, const std::string& name, const BuildRequest& request, const char* command);

// The key named name (without regard to case), or -1.
int key_named(const vlr::Table& table, const std::string& name);

}  // namespace vlrtool
