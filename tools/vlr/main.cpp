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
    {"records", "records FILE [--from HEX] [--limit N] [--json]  the stored records in key order", vlrtool::run_records},
    {"tables", "tables FILE [--json]     the tables of a data file with their numbers and record counts", vlrtool::run_tables},
    {"schema", "schema NAME [--json]     a table's stored definition", vlrtool::run_schema},
    {"dump", "dump NAME [--key KEY] [--from VALUE] [--reverse] [--format text|csv|json] [--encoding utf8|raw]  a table's records", vlrtool::run_dump},
    {"create", "create NAME (--schema FILE.json | --from FILE.csv [--key [-]FIELD[,...]]... [--print])  make a table from a schema, or from a CSV file's columns", vlrtool::run_create},
    {"import", "import NAME --from FILE.csv [--encoding utf8|raw] [--append]  add the rows of a CSV file (- for standard input) to a table", vlrtool::run_import},
    {"count", "count NAME [--json]      the number of records of a table", vlrtool::run_count},
    {"build", "build NAME [--key KEY] [--full]  build a table's keys from its records", vlrtool::run_build},
    {"compact", "compact NAME             build every key, those kept on demand too, and cut the file at its end", vlrtool::run_compact},
    {"export", "export FILE (--sqlite OUT.db | --sql postgres) [--table T]  the tables of a data file into SQLite, or as a PostgreSQL script", vlrtool::run_export},
    {"recover", "recover DAMAGED NEW      salvage what can be read of a damaged data file into a new one", vlrtool::run_recover},
    {"trace", "trace FILE.LOG [--summary]  a trace file as a table of operations", vlrtool::run_trace},
};

void list_commands(std::FILE* out) {
  std::fprintf(out, "usage: vlr COMMAND [ARGS]    (vlr COMMAND --help for one)\n");
  for (const Command& c : kCommands) std::fprintf(out, "  vlr %s\n", c.usage);
  std::fprintf(out,
               "NAME is a data file and a table in it, FILE\\!TABLE. An owner password comes from\n"
               "VLR_OWNER or is asked for on the terminal.\n");
}

bool asks_for_help(const char* arg) { return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    list_commands(stderr);
    return 2;
  }
  if (asks_for_help(argv[1]) || std::strcmp(argv[1], "help") == 0) {
    list_commands(stdout);
    return 0;
  }
  for (const Command& c : kCommands) {
    if (std::strcmp(argv[1], c.name) != 0) continue;
    for (int i = 2; i < argc; ++i) {
      if (asks_for_help(argv[i])) {
        std::printf("usage: vlr %s\n", c.usage);
        return 0;
      }
    }
    return c.run(argc - 2, argv + 2);
  }
  std::fprintf(stderr, "vlr: no command %s\n", argv[1]);
  list_commands(stderr);
  return 2;
}
