// Test helpers: a fresh folder per test, removed afterwards, and running a
// piece of a test in a child process.
#pragma once

#include <functional>
#include <string>

namespace platform::testing {

class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs body in a forked child and answers its exit status, or -1 when it
// did not exit normally. The child leaves through _exit, never returning
// into the test framework.
int run_in_child(const std::function<int()>& body);

// The whole content of a file, read with plain POSIX calls; and the other
// way, bytes written as the whole content of a file.
std::string read_whole_file(const std::string& path);
void write_whole_file(const std::string& path, const std::string& bytes);

}  // namespace platform::testing
