// The sql command of a vlr built without the SQLite library.
#include <cstdio>

#include "tools/vlr/commands.h"

namespace vlrtool {
namespace {

int run_sql(const Arguments&) {
  std::fprintf(stderr, "vlr sql: this vlr was built without the SQLite library\n");
  return 1;
}

}  // namespace

const Command sql_command = {
    .name = "sql",
    .operands = "FILE SQL",
    .summary = "SQL over the live tables of data files (not in this build: no SQLite)",
    .options = {},
    .run = run_sql,
};

}  // namespace vlrtool
