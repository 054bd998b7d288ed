#include "tool_testing.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace vlrtool::testing {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ToolRun run_tool(std::vector<std::string> args, const std::string& folder, const char* owner) {
  args.insert(args.begin(), VLR_TOOL_PATH);
  const std::string out = folder + "/stdout", err = folder + "/stderr";
  pid_t child = fork();
  if (child == 0) {
    if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(99);
    if (!freopen("/dev/null", "r", stdin)) _exit(99);
    if (owner != nullptr) {
      ::setenv("VLR_OWNER", owner, 1);
    } else {
      ::unsetenv("VLR_OWNER");
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(98);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return {};
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
}

}  // namespace vlrtool::testing
