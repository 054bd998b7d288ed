// Test helper: a fresh folder for a test's files, removed with everything in
// it when the test ends.
#pragma once

#include <string>

namespace vlr::testing {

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

// Writes bytes as the whole content of a file; reads a whole file.
void write_whole_file(const std::string& path, const std::string& bytes);
std::string read_whole_file(const std::string& path);

}  // namespace vlr::testing
