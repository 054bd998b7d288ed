// vlr count NAME [--json]: the number of records of a table, as the driver
// counts them.
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "drivertable.h"

using host::Op;

namespace vlrtool {

int run_count(int argc, char** argv) {
  const char* name = nullptr;
  bool json = false;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--json") == 0) {
      json = true;
    } else if (name == nullptr && argv[i][0] != '-') {
      name = argv[i];
    } else {
      name = nullptr;
      break;
    }
  }
  if (name == nullptr) {
    std::fprintf(stderr, "usage: vlr count NAME [--json]\n");
    return 2;
  }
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
