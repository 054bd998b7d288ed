// Test helpers for work in other processes: process-wide state starts afresh
// in a forked child, and locks held by a child are really another process's.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace vlr::pagefile::testing {

// Runs fn in a forked child and answers what it returned; a child that dies
// or throws answers a text saying so.
std::string in_child(const std::function<std::string()>& fn);

// A child that runs `hold` (taking locks, say), reports its answer, and then
// keeps everything it holds until release() or destruction.
class HoldingChild {
 public:
  explicit HoldingChild(const std::function<std::string()>& hold);
  ~HoldingChild();
  HoldingChild(const HoldingChild&) = delete;
  HoldingChild& operator=(const HoldingChild&) = delete;

  // What `hold` answered ("" when all went well).
  const std::string& answer() const { return answer_; }
  // Lets the child end, and waits for it.
  void release();

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  std::string answer_;
};

}  // namespace vlr::pagefile::testing
