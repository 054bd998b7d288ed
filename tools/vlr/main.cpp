// vlr: the command-line tool for data files.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "commands.h"

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return vlrtool::run_tool(args);
  } catch (const std::bad_alloc&) {
    // Whatever the command had committed stays; what it had not is gone.
    std::fputs("vlr: out of memory\n", stderr);
    return 1;
  }
}
