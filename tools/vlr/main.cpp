// vlr: the command-line tool for data files.
#include <string>
#include <vector>

#include "commands.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return vlrtool::run_tool(args);
}
