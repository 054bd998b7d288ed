#include "pagefile/process_testing.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>

namespace vlr::pagefile::testing {
namespace {

void write_all(int fd, const std::string& text) {
  // The length first, so the reader knows where the answer ends.
  auto length = static_cast<std::uint32_t>(text.size());
  ssize_t unused = write(fd, &length, sizeof length);
  unused = write(fd, text.data(), text.size());
  (void)unused;
}

bool read_all(int fd, std::string& text) {
  std::uint32_t length = 0;
  if (read(fd, &length, sizeof length) != static_cast<ssize_t>(sizeof length)) return false;
  text.resize(length);
  std::size_t got = 0;
  while (got < length) {
    ssize_t n = read(fd, text.data() + got, length - got);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

std::string run_guarded(const std::function<std::string()>& fn) {
  try {
    return fn();
  } catch (...) {
    return "the child threw";
  }
}

}  // namespace

std::string in_child(const std::function<std::string()>& fn) {
  int ends[2];
  if (pipe(ends) != 0) return "no pipe";
  pid_t child = fork();
  if (child < 0) return "no fork";
  if (child == 0) {
    close(ends[0]);
    write_all(ends[1], run_guarded(fn));
    _exit(0);
  }
  close(ends[1]);
  std::string answer;
  bool answered = read_all(ends[0], answer);
  close(ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!answered || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child died";
  return answer;
}

HoldingChild::HoldingChild(const std::function<std::string()>& hold) {
  int up[2], down[2];
  if (pipe(up) != 0 || pipe(down) != 0) {
    answer_ = "no pipe";
    return;
  }
  pid_ = fork();
  if (pid_ < 0) {
    answer_ = "no fork";
    return;
  }
  if (pid_ == 0) {
    close(up[0]);
    close(down[1]);
    write_all(up[1], run_guarded(hold));
    char go;
    ssize_t unused = read(down[0], &go, 1);  // returns on release, or when the parent ends
    (void)unused;
    _exit(0);
  }
  close(up[1]);
  close(down[0]);
  to_child_ = down[1];
  if (!read_all(up[0], answer_)) answer_ = "the child died";
  close(up[0]);
}

void HoldingChild::release() {
  if (pid_ <= 0) return;
  // A byte, not just the end of the pipe: a process forked since holds a
  // copy of its write end, which would keep the child waiting.
  char go = 1;
  ssize_t unused = write(to_child_, &go, 1);
  (void)unused;
  close(to_child_);
  to_child_ = -1;
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

HoldingChild::~HoldingChild() { release(); }

}  // namespace vlr::pagefile::testing
