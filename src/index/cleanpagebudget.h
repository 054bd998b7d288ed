// The clean pages a key build lets its files' caches keep. A build reads
// each data leaf once and writes each key page once: the pages its commits
// write home are never read again by it, and keeping them (their in-page
// trees rebuilt, then trimmed away again once the cache is full) costs time
// and memory for nothing. While the pass runs the caches keep a few MiB of
// clean pages, enough for the inner pages every step goes through; the
// files' own settings come back when it ends. Only memory and speed follow
// from this: never a byte of a file.
#pragma once

#include <cstdint>
#include <vector>

#include "pagefile/cachesettings.h"
#include "pagefile/pagefile.h"

namespace vlr::index {

class CleanPageBudget {
 public:
  static constexpr std::uint64_t kCeiling = 8 * pagefile::kMiB;
  static constexpr std::uint64_t kFloor = 6 * pagefile::kMiB;

  CleanPageBudget() = default;
  CleanPageBudget(const CleanPageBudget&) = delete;
  CleanPageBudget& operator=(const CleanPageBudget&) = delete;

  // Lowers the ceiling and the floor of file's cache to the build's (it
  // never raises them); a file already lowered is left as it is.
  void lower(pagefile::PageFile& file);
  // Gives every file lowered its own settings back. Not called when the
  // host let the file go during the build: the file may be gone.
  void restore();

 private:
  struct Saved {
    pagefile::PageFile* file;
    pagefile::CacheSettings settings;
  };
  std::vector<Saved> saved_;
};

}  // namespace vlr::index
