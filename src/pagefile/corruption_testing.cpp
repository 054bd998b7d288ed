#include "pagefile/corruption_testing.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "host/errors.h"
#include "pagefile/corruption.h"

namespace vlr::testing {

int corruption_number(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const DataCorruption& corruption) {
    return corruption.number();
  } catch (const host::RuntimeError& error) {
    // The text ends in " (number)".
    const char* open = std::strrchr(error.what(), '(');
    return open == nullptr ? -1 : std::atoi(open + 1);
  }
  return 0;
}

std::string in_child(const std::function<std::string()>& fn) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return "no pipe";
  pid_t child = fork();
  if (child < 0) return "no fork";
  if (child == 0) {
    close(pipe_ends[0]);
    std::string answer;
    try {
      answer = fn();
    } catch (...) {
      answer = "the child threw";
    }
    ssize_t unused = write(pipe_ends[1], answer.data(), answer.size());
    (void)unused;
    _exit(0);
  }
  close(pipe_ends[1]);
  std::string answer;
  char buffer[256];
  ssize_t got;
  while ((got = read(pipe_ends[0], buffer, sizeof buffer)) > 0) answer.append(buffer, static_cast<std::size_t>(got));
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child died";
  return answer;
}

}  // namespace vlr::testing
