/*
 * Runs the steps of a test in a forked child, one for each command byte that arrives on one pipe,
 * and sends each answer back on another, ended by a zero byte. The parent waits in next() until
 * the answer is whole, so the two processes take turns.
 */
#include "api/api_testing.h"

#include <sys/wait.h>
#include <unistd.h>

#include <exception>

#include "vellanor/error.h"

namespace vlr::api::testing {
namespace {

constexpr char kGo = 'g';
constexpr char kEnd = 'x';

std::string guarded(const std::function<std::string()>& step) {
  try {
    return step();
  } catch (const std::exception& error) {
    return std::string("threw: ") + error.what();
  }
}

}  // namespace

int error_number(const std::function<void()>& call) {
  try {
    call();
  } catch (const vlr::Error& error) {
    return error.number();
  }
  return 0;
}

Peer::Peer(std::vector<std::function<std::string()>> steps) {
  int up[2], down[2];
  if (pipe(up) != 0 || pipe(down) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    close(up[0]);
    close(down[1]);
    std::size_t done = 0;
    char command = 0;
    while (read(down[0], &command, 1) == 1 && command == kGo) {
      std::string answer = done < steps.size() ? guarded(steps[done++]) : "no more steps";
      // The extra byte is the terminating zero at which next() stops reading, so an answer must
      // not hold a zero byte itself.
      ssize_t unused = write(up[1], answer.c_str(), answer.size() + 1);
      (void)unused;
    }
    // _exit keeps the child from running the exit handlers and static destructors it inherited
    // from the test program.
    _exit(0);
  }
  close(up[1]);
  close(down[0]);
  from_child_ = up[0];
  to_child_ = down[1];
}

Peer::~Peer() {
  if (pid_ <= 0) return;
  ssize_t unused = write(to_child_, &kEnd, 1);
  (void)unused;
  close(to_child_);
  close(from_child_);
  waitpid(pid_, nullptr, 0);
}

std::string Peer::next() {
  if (pid_ <= 0) return "no child";
  if (write(to_child_, &kGo, 1) != 1) return "the child is gone";
  std::string answer;
  char c = 0;
  while (read(from_child_, &c, 1) == 1 && c != '\0') answer += c;
  return answer;
}

}  // namespace vlr::api::testing
