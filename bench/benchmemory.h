// What memory each side of a benchmark is given. The driver's page cache
// takes what its settings give it (pagefile/cachesettings.h, the one place
// they live: the environment, the profile, the defaults); each SQLite
// connection gets a page cache of the driver's clean-page ceiling, unless
// --sqlite-cache-mb says otherwise, so that both keep the same pages in
// memory. Every table a benchmark prints says what each side was given.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "pagefile/cachesettings.h"

class BenchMemory {
 public:
  // From the value of --sqlite-cache-mb, or nullptr for the driver's ceiling.
  explicit BenchMemory(const char* sqlite_cache_mb = nullptr) {
    const vlr::pagefile::CacheSettings& cache = vlr::pagefile::cache_settings();
    clean_mib_ = cache.clean_ceiling / vlr::pagefile::kMiB;
    changed_mib_ = cache.changed_budget / vlr::pagefile::kMiB;
    sqlite_mib_ = sqlite_cache_mb != nullptr ? std::strtoull(sqlite_cache_mb, nullptr, 10) : clean_mib_;
  }

  std::uint64_t sqlite_cache_mib() const { return sqlite_mib_; }
  // A negative cache_size is a size in KiB rather than a count of pages.
  std::string sqlite_pragma() const { return "PRAGMA cache_size=-" + std::to_string(sqlite_mib_ * 1024); }

  // "memory: driver clean pages 512 MiB, changed 128 MiB; SQLite cache 512 MiB per connection"
  std::string header(const std::string& more = {}) const {
    std::string text = "memory: driver clean pages up to " + std::to_string(clean_mib_) + " MiB, changed pages " +
                       (changed_mib_ == 0 ? std::string("without limit") : std::to_string(changed_mib_) + " MiB") +
                       " in memory; SQLite page cache " + std::to_string(sqlite_mib_) + " MiB per connection";
    if (sqlite_mib_ == clean_mib_) text += " (the driver's clean ceiling)";
    return text + more;
  }

 private:
  std::uint64_t clean_mib_ = 0;
  std::uint64_t changed_mib_ = 0;
  std::uint64_t sqlite_mib_ = 0;
};
