// The commands of the vlr tool. Each is described beside its code, in
// NAME.cpp or the file its work lives in (sql's in sqlext/sqlcommand.cpp), as `const Command NAME_command`,
// and registered by its one line in the list below, in the order the
// tool's help shows them. A command answers the process exit status: 0
// success, 1 a problem found, an operation that failed or a file that is
// missing or no data file, 2 bad usage.
#pragma once

#include <span>

#include "arguments.h"

#define VLR_EACH_COMMAND(COMMAND) \
  COMMAND(info)                   \
  COMMAND(check)                  \
  COMMAND(records)                \
  COMMAND(tables)                 \
  COMMAND(schema)                 \
  COMMAND(dump)                   \
  COMMAND(create)                 \
  COMMAND(import)                 \
  COMMAND(count)                  \
  COMMAND(build)                  \
  COMMAND(compact)                \
  COMMAND(export)                 \
  COMMAND(sql)                    \
  COMMAND(recover)                \
  COMMAND(trace)

namespace vlrtool {

#define VLR_DECLARE_COMMAND(name) extern const Command name##_command;
VLR_EACH_COMMAND(VLR_DECLARE_COMMAND)
#undef VLR_DECLARE_COMMAND

// Every command, in the order of the list.
std::span<const Command* const> all_commands();

// The command named name, or nullptr.
const Command* find_command(std::string_view name);

// Runs the tool on its arguments (those after the program's name) and
// answers the exit status.
int run_tool(std::span<const std::string> args);

}  // namespace vlrtool
