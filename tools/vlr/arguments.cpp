/*
 * Accepts --json in any position, even repeated; a second name or another argument starting with a
 * dash is refused.
 */
#include "arguments.h"

#include <cstring>

namespace vlrtool {

bool parse_name_and_json(int argc, char** argv, NameAndJson& out) {
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--json") == 0) {
      out.json = true;
    } else if (out.name == nullptr && argv[i][0] != '-') {
      out.name = argv[i];
    } else {
      return false;
    }
  }
  return out.name != nullptr;
}

}  // namespace vlrtool
