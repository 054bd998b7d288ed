#include <cstdio>

#include "commands.h"

namespace vlrtool {

int run_info(int, char**) {
  std::fprintf(stderr, "vlr info: not built yet\n");
  return 2;
}

}  // namespace vlrtool
