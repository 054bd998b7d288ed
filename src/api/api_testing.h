// Test support for the library: the error number a call threw, and another
// process that does its part of a test step by step, with files of its own.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace vlr::api::testing {

// The number of the vlr::Error the call threw, 0 when it threw none.
int error_number(const std::function<void()>& call);

// Forks at once, before the test opens any data file, so that the files it
// opens are its own and its locks are another process's. Each next() runs
// the following step in the child and answers what it returned; what the
// child holds stays held until the next step or the end.
class Peer {
 public:
  explicit Peer(std::vector<std::function<std::string()>> steps);
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  std::string next();

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
};

}  // namespace vlr::api::testing
