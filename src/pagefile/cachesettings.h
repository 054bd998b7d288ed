// How much memory the page cache of a data file may take. Clean pages are
// kept by a trimming rule with a floor, a ceiling and an idle factor (see
// cache.h), measured in bytes; changed pages stay in memory up to their own
// budget, past which the packed images of the least recently used ones wait
// in a temporary file until the commit. How many changed pages a stream of
// changes, or a key build, may gather before it commits is kept here too.
//
// Each setting comes from the environment variable named below, else from
// the key of the same meaning in the profile file's [HSVELLANOR] section
// (platform/profile.h), else from its default. They are read once per
// process; docs/tuning.md explains them.
#pragma once

#include <cstdint>

namespace vlr::pagefile {

constexpr std::uint64_t kMiB = 1024 * 1024;

struct CacheSettings {
  // VLR_CACHE_MB, CacheMB: the ceiling. Above it the least recently used
  // clean pages always go. A page in memory takes more than its block (its
  // records are unpacked and each has a tree node), most of all a page of
  // short key entries, so a file with a million records and two keys needs
  // about 300 MiB to stay whole.
  std::uint64_t clean_ceiling = 512 * kMiB;
  // VLR_CACHE_FLOOR_MB, CacheFloorMB: below it no clean page goes. By
  // default three quarters of the ceiling.
  std::uint64_t clean_floor = 384 * kMiB;
  // VLR_CACHE_IDLE_FACTOR, CacheIdleFactor: between floor and ceiling a
  // page stays while it has been idle for less than this many times its
  // share of its age.
  std::uint32_t idle_factor = 4;
  // VLR_CHANGED_MB, ChangedMB: changed pages held in memory; past it they
  // go to the temporary file. 0 keeps them all in memory.
  std::uint64_t changed_budget = 128 * kMiB;
  // VLR_STREAM_PAGES, StreamPages: while the host streams changes into a
  // file, its commits wait until it holds this many changed pages (or until
  // 5000 operations wait). 40 is the limit of old, from when changed pages
  // could only wait in memory; every commit costs four flushes, so a higher
  // one lets a stream of scattered changes commit in batches as large as
  // those of a stream in key order.
  std::uint32_t stream_pages = 4096;
  // VLR_BUILD_COMMIT_PAGES, BuildCommitPages: a key build commits the key's
  // file whenever it holds this many changed pages (0: only when the pass
  // ends). 400 is the limit of old; each commit costs four flushes.
  std::uint32_t build_commit_pages = 4096;
};

// The settings of this process (read on first use).
const CacheSettings& cache_settings();

// The settings as the environment and the profile give them now.
CacheSettings read_cache_settings();

}  // namespace vlr::pagefile
