/*
 * Points TMPDIR at a fresh directory and puts it back on destruction; descriptor_holds finds open
 * nameless files that file_count cannot see.
 */
#include "index/tmpdir_testing.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

namespace vlr::index {

ScopedTempDir::ScopedTempDir() {
  const char* base = std::getenv("TMPDIR");
  if (base != nullptr) {
    had_tmpdir_ = true;
    saved_tmpdir_ = base;
  }
  std::string pattern = std::string(base ? base : "/tmp") + "/sorttest.XXXXXX";
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  setenv("TMPDIR", path_.c_str(), 1);
}

ScopedTempDir::~ScopedTempDir() {
  // A variable that was unset is removed again, not left empty.
  if (had_tmpdir_) {
    setenv("TMPDIR", saved_tmpdir_.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  // With an error_code, a failed removal does not throw from the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

int ScopedTempDir::file_count() const {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    (void)entry;
    ++count;
  }
  return count;
}

bool descriptor_holds(const struct stat& file) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    struct stat info;
    // stat follows the descriptor's link to the open file, so device and inode identify it without
    // a name.
    if (stat(entry.path().c_str(), &info) == 0 && info.st_dev == file.st_dev && info.st_ino == file.st_ino) {
      return true;
    }
  }
  return false;
}

}  // namespace vlr::index
