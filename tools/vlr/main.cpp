// vlr: the command-line tool for data files.
#include <cstdio>
#include <cstring>

#include "commands.h"

namespace {

struct Command {
  const char* name;
  const char* usage;
  int (*run)(int argc, char** argv);
};

const Command kCommands[] = {
    {"info", "info FILE [--json]       the header and regions of a data file", vlrtool::run_info},
    {"check", "check FILE [--json]      the integrity of a data file: pages, tree and tables", vlrtool::run_check},
    {"records", "records FILE [--from HEX] [--limit N]  the stored records in key order", vlrtool::run_records},
    {"tables", "tables FILE              the tables of a data file with their record counts", vlrtool::run_tables},
    {"schema", "schema NAME [--json]     a table's stored definition", vlrtool::run_schema},
    {"dump", "dump NAME [--key KEY] [--from VALUE] [--reverse] [--format text|csv|json]  a table's records", vlrtool::run_dump},
    {"import", "import NAME --from FILE.csv [--append]  add the rows of a CSV file to a table", vlrtool::run_import},
    {"count", "count NAME               the number of records of a table", vlrtool::run_count},
    {"build", "build NAME [--key KEY] [--full]  build a table's keys from its records", vlrtool::run_build},
    {"compact", "compact NAME             build every key and cut the file at its end", vlrtool::run_compact},
    {"trace", "trace FILE.LOG [--summary]  a trace file as a table of operations", vlrtool::run_trace},
};

int usage() {
  std::fprintf(stderr, "usage: vlr COMMAND [ARGS]\n");
  for (const Command& c : kCommands) std::fprintf(stderr, "  vlr %s\n", c.usage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  for (const Command& c : kCommands) {
    if (std::strcmp(argv[1], c.name) == 0) return c.run(argc - 2, argv + 2);
  }
  return usage();
}
