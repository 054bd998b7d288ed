// vlr count NAME [--json]: the number of records of a table, as the driver
// counts them.
#include <cstdio>

#include "commands.h"
#include "libraryfile.h"

namespace vlrtool {

int run_count(const Arguments& arguments) {
  const char* name = arguments.operand(0).c_str();
  LibraryTable opened = open_library_table(name, false);
  if (!opened.table) {
    std::fprintf(stderr, "vlr count: %s: %s\n", name, opened.problem.c_str());
    return opened.status;
  }
  unsigned long records = 0;
  try {
    records = static_cast<unsigned long>(opened.table->size());
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "vlr count: %s: %s\n", name, error_text(failure).c_str());
    return 1;
  }
  std::printf(arguments.has("--json") ? "{\"records\": %lu}\n" : "%lu\n", records);
  return 0;
}


const Command count_command = {
    .name = "count",
    .operands = "NAME",
    .summary = "the number of records of a table",
    .options = {{.name = "--json", .help = "as a JSON object"}},
    .run = run_count,
};

}  // namespace vlrtool
