// vlr count NAME [--json]: the number of records of a table, as the driver
// counts them.
#include <cstdio>

#include "arguments.h"
#include "commands.h"
#include "libraryfile.h"

namespace vlrtool {

int run_count(int argc, char** argv) {
  NameAndJson arguments;
  if (!parse_name_and_json(argc, argv, arguments)) {
    std::fprintf(stderr, "usage: vlr count NAME [--json]\n");
    return 2;
  }
  const char* name = arguments.name;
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
  std::printf(arguments.json ? "{\"records\": %lu}\n" : "%lu\n", records);
  return 0;
}

}  // namespace vlrtool
