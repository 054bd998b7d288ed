// vlr build NAME [--key KEY] [--full]: builds one key or every key of a
// table from its records through the library: the records from each key's
// mark on, or every record with --full (without --key: every key kept up
// to date by changes, not those kept on demand). vlr compact NAME builds
// every key, those kept on demand too, and cuts the data file at its
// logical end.
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "keybuilder.h"
#include "libraryfile.h"
#include "wording.h"

namespace vlrtool {
namespace {

}  // namespace

int run_build(const Arguments& arguments) {
  const char* name = arguments.operand(0).c_str();
  const char* key = arguments.value("--key");
  BuildRequest request;
  request.full = arguments.has("--full");
  LibraryTable t = open_library_table(name, true);
  if (!t.table) {
    std::fprintf(stderr, "vlr build: %s: %s\n", name, t.problem.c_str());
    return t.status;
  }
  if (key != nullptr) {
    request.key = key_named(*t.table, key);
    if (request.key < 0) {
      std::fprintf(stderr, "vlr build: %s: no key %s\n", name, key);
      return 2;
    }
  }
  return build_keys(*t.table, name, request, "vlr build");
}

int run_compact(const Arguments& arguments) {
  const char* name = arguments.operand(0).c_str();
  LibraryTable t = open_library_table(name, true);
  if (!t.table) {
    std::fprintf(stderr, "vlr compact: %s: %s\n", name, t.problem.c_str());
    return t.status;
  }
  const vlr::File file = t.table->file();
  const auto before = static_cast<unsigned long long>(file.length());
  const BuildRequest every_key{.trim = true, .on_demand_too = true};
  if (int status = build_keys(*t.table, name, every_key, "vlr compact"); status != 0) return status;
  const auto after = static_cast<unsigned long long>(file.length());
  std::printf("%s, %llu before\n", counted(after, "byte", "bytes").c_str(), before);
  return 0;
}


const Command build_command = {
    .name = "build",
    .operands = "NAME",
    .summary = "build a table's keys from its records",
    .options = {{.name = "--key", .value = "KEY", .help = "this key alone; else every key that changes keep up to date"},
                {.name = "--full", .help = "from the first record, whatever the keys' marks say"}},
    .run = run_build,
};

const Command compact_command = {
    .name = "compact",
    .operands = "NAME",
    .summary = "build every key, those kept on demand too, and cut the file at its end",
    .options = {},
    .run = run_compact,
};

}  // namespace vlrtool
