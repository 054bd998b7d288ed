// vlr count NAME [--json]: the number of records of a table, as the driver
// counts them.
#include <cstdio>
#include <cstring>

#include "arguments.h"
#include "commands.h"
#include "drivertable.h"

using host::Op;

namespace vlrtool {

int run_count(int argc, char** argv) {
  NameAndJson arguments;
  if (!parse_name_and_json(argc, argv, arguments)) {
    std::fprintf(stderr, "usage: vlr count NAME [--json]\n");
    return 2;
  }
  const char* name = arguments.name;
  const bool json = arguments.json;
  DriverTable t = open_driver_table(name, false);
  if (t.file == nullptr) {
    std::fprintf(stderr, "vlr count: %s: %s\n", name, t.problem.c_str());
    return t.status;
  }
  host::Result count = t.file->run(Op::kRecords);
  if (count.error != 0) {
    std::fprintf(stderr, "vlr count: %s: %s\n", name, host_error_text(count.error).c_str());
    return 1;
  }
  const auto records = static_cast<unsigned long>(static_cast<std::uint32_t>(count.value));
  std::printf(json ? "{\"records\": %lu}\n" : "%lu\n", records);
  return 0;
}

}  // namespace vlrtool
