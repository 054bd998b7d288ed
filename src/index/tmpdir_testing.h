// A private temporary folder for one test: TMPDIR points at it while the
// test runs, so the test can see every temporary file the code leaves.
// Reading a whole file is platform::testing::read_whole_file.
#pragma once

#include <sys/stat.h>

#include <string>

namespace vlr::index {

class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::string& path() const { return path_; }
  int file_count() const;

 private:
  std::string path_;
  std::string saved_tmpdir_;
  bool had_tmpdir_ = false;
};

// Whether a descriptor of this process still holds the file: temporary
// files have no name, and go with the last one.
bool descriptor_holds(const struct stat& file);

}  // namespace vlr::index
