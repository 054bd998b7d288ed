// vlr count NAME: the number of records of a table, as the driver counts them.
#include <cstdio>

#include "commands.h"
#include "drivertable.h"

using host::Op;

namespace vlrtool {

int run_count(int argc, char** argv) {
  if (argc != 1 || argv[0][0] == '-') {
    std::fprintf(stderr, "usage: vlr count NAME\n");
    return 2;
  }
  DriverTable t = open_driver_table(argv[0], false);
  if (t.file == nullptr) {
    std::fprintf(stderr, "vlr count: %s: %s\n", argv[0], t.problem.c_str());
    return t.status;
  }
  host::Result count = t.file->run(Op::kRecords);
  if (count.error != 0) {
    std::fprintf(stderr, "vlr count: %s: %s\n", argv[0], host_error_text(count.error).c_str());
    return 1;
  }
  std::printf("%lu\n", static_cast<unsigned long>(static_cast<std::uint32_t>(count.value)));
  return 0;
}

}  // namespace vlrtool
