/*
 * Runs the real program in a child process and collects its exit status and output. Both public
 * runners go through run_child, which forks, feeds the input through a pipe, waits, and then reads
 * the two output files with slurp. Those files have fixed names, so runs that share a folder must
 * come one after another, each overwriting the last one's output.
 */
#include "tool_testing.h"

#include <signal.h>
#include <sys/resource.h>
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

// Drops everything up to and including the first comma of each row: "7,a" and "8,b" become "a" and
// "b". A line break inside quotes starts no new row, and a doubled quote flips the state twice and
// so leaves it unchanged.
std::string without_record_numbers(const std::string& csv) {
  std::string out;
  bool at_start = true, skipping = false, quoted = false;
  for (char c : csv) {
    if (at_start) skipping = true, at_start = false;
    if (c == '"') quoted = !quoted;
    if (skipping && c == ',') {
      skipping = false;
      continue;
    }
    if (!skipping) out += c;
    if (c == '\n' && !quoted) at_start = true;
  }
  return out;
}

namespace {

ToolRun run_child(std::vector<std::string> args, const std::string& folder, const char* owner,
                  const std::string& input, long file_size) {
  args.insert(args.begin(), VLR_TOOL_PATH);
  const std::string out = folder + "/stdout", err = folder + "/stderr";
  int feed[2];
  if (::pipe(feed) != 0) return {};
  std::fflush(nullptr);  // the child must not write the parent's buffered output again
  pid_t child = fork();
  if (child == 0) {
    ::setsid();  // no controlling terminal
    ::close(feed[1]);
    if (::dup2(feed[0], STDIN_FILENO) < 0) _exit(99);
    if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(99);
    if (file_size > 0) {
      // The limit and the ignored signal both carry over execv, so they hold for the program
      // itself.
      const struct rlimit limit = {static_cast<rlim_t>(file_size), static_cast<rlim_t>(file_size)};
      ::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of ending the process
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(99);
    }
    if (owner != nullptr) {
      ::setenv("VLR_OWNER", owner, 1);
    } else {
      ::unsetenv("VLR_OWNER");
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv fails; 98 tells that apart from the 99 of a failed setup.
    _exit(98);
  }
  ::close(feed[0]);
  // The child may stop reading early; a write to its closed pipe must not end the test.
  struct sigaction ignore = {}, saved = {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &saved);
  // A write may take only part of the input, so the loop goes on from where it stopped. The
  // child's output goes to files and not pipes, so it cannot block on output while this side is
  // still writing.
  for (std::size_t at = 0; child > 0 && at < input.size();) {
    const ssize_t written = ::write(feed[1], input.data() + at, input.size() - at);
    if (written <= 0) break;
    at += static_cast<std::size_t>(written);
  }
  ::close(feed[1]);
  ::sigaction(SIGPIPE, &saved, nullptr);
  // The pipe's write end is closed before the wait; otherwise a child reading to the end of its
  // input would never finish.
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return {};
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
}

}  // namespace

ToolRun run_tool(std::vector<std::string> args, const std::string& folder, const char* owner,
                 const std::string& input) {
  // A file size of 0 means no limit.
  return run_child(std::move(args), folder, owner, input, 0);
}

ToolRun run_tool_with_file_limit(std::vector<std::string> args, const std::string& folder, long file_size) {
  return run_child(std::move(args), folder, nullptr, "", file_size);
}

}  // namespace vlrtool::testing
