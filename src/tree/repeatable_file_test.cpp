// The bytes of a data file follow from the changes made to it alone: how
// much the cache keeps, when it evicts and whether changed pages wait in
// memory or in a temporary file must never show in the file. A fixed run of
// inserts, rewrites and deletes over several commits, under caches from a
// few pages to everything, is checked against the digest of the file this
// system has always written for it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pagefile/pagefile.h"
#include "pagefile/sharing.h"
#include "tree/commit_testing.h"
#include "tree/leafhint.h"
#include "tree/recordtree.h"
#include "tree/treecheck.h"
#include "tree/tree_testing.h"

namespace vlr::tree {
namespace {

using testing::make_probe;
using testing::make_record;

// The digest of the file the run below writes; it changes only if the
// format does.
constexpr std::uint64_t kExpectedDigest = 15322651945260663324ull;

// A small generator of our own, so that the run is the same everywhere.
class Sequence {
 public:
  std::uint32_t next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state_ >> 33);
  }
  std::uint32_t below(std::uint32_t limit) { return next() % limit; }

 private:
  std::uint64_t state_ = 20260101;
};

std::string key_for(std::uint32_t n) {
  char text[16];
  std::snprintf(text, sizeof text, "%08u", n);
  return text;
}

// Data that packs in every way: runs for the run-length layer, varied bytes
// that do not pack, and lengths from nothing to a few kilobytes, so that
// pages of many size classes come and go.
std::string data_for(Sequence& random, std::uint32_t longest) {
  std::string data(random.below(longest + 1), '\0');
  for (std::size_t i = 0; i < data.size(); ++i) {
    data[i] = random.below(4) == 0 ? 'r' : static_cast<char>('a' + random.below(26));
  }
  return data;
}

std::uint64_t digest(const std::string& bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

// The run: five commits of inserts, rewrites in place and deletes, one of
// which empties a whole range of pages.
std::string run_changes(const std::string& path, const pagefile::CacheSettings& settings) {
  pagefile::PageFile file(settings);
  EXPECT_EQ(pagefile::open_page_file(file, path.c_str(), testing::kOpenCreateSharedReadWrite, nullptr), 0);
  pagefile::end_access(file);
  Sequence random;
  std::vector<std::uint32_t> present;
  RecordTree tree(file);
  auto insert = [&](std::uint32_t n, std::uint32_t longest) {
    const std::string key = key_for(n);
    OwnedRecord probe = make_probe(key);
    if (tree.find_exact(*probe) != nullptr) return;
    tree.insert(make_record(key, data_for(random, longest)));
    present.push_back(n);
  };
  auto erase_at = [&](std::size_t i) {
    OwnedRecord probe = make_probe(key_for(present[i]));
    tree.delete_record(tree.find_exact(*probe));
    present[i] = present.back();
    present.pop_back();
  };

  pagefile::begin_update(file);
  for (int i = 0; i < 3000; ++i) insert(random.below(100000), 300);
  EXPECT_EQ(pagefile::end_update(file), 0);

  pagefile::begin_update(file);
  for (int i = 0; i < 800; ++i) erase_at(random.below(static_cast<std::uint32_t>(present.size())));
  for (int i = 0; i < 800; ++i) insert(random.below(100000), 2500);
  EXPECT_EQ(pagefile::end_update(file), 0);

  pagefile::begin_update(file);
  for (std::size_t i = present.size(); i-- > 0;) {
    if (present[i] >= 20000 && present[i] < 45000) erase_at(i);
  }
  EXPECT_EQ(pagefile::end_update(file), 0);

  pagefile::begin_update(file);
  for (int i = 0; i < 600; ++i) {
    OwnedRecord probe = make_probe(key_for(present[random.below(static_cast<std::uint32_t>(present.size()))]));
    const FoundRecord found = tree.find_exact_with_page(*probe);
    if (found.record == nullptr) continue;
    for (std::uint16_t b = 0; b < found.record->data_length(); b += 7) found.record->data()[b] ^= 0x5A;
    file.mark_changed(*found.page);
  }
  for (int i = 0; i < 1500; ++i) insert(20000 + random.below(25000), 120);
  EXPECT_EQ(pagefile::end_update(file), 0);

  pagefile::begin_update(file);
  for (int i = 0; i < 1200; ++i) erase_at(random.below(static_cast<std::uint32_t>(present.size())));
  EXPECT_EQ(pagefile::end_update(file), 0);
  EXPECT_EQ(pagefile::close_page_file(file), 0);
  return testing::file_bytes(path);
}

TEST(RepeatableFile, TheSameChangesGiveTheSameBytesWhateverTheCache) {
  struct Case {
    const char* name;
    pagefile::CacheSettings settings;
  } cases[] = {
      {"the process's settings", pagefile::cache_settings()},
      {"a cache of a few pages", {.clean_ceiling = 64 * 1024, .clean_floor = 0, .changed_budget = 0}},
      {"changed pages spilled all the time",
       {.clean_ceiling = 64 * 1024, .clean_floor = 0, .changed_budget = 1}},
      {"everything kept", {.clean_ceiling = 1 << 30, .clean_floor = 1 << 30, .changed_budget = 0}},
  };
  testing::TestFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = run_changes(folder.file("run.vlr"), c.settings);
    EXPECT_GT(bytes.size(), 500000u);
    EXPECT_EQ(digest(bytes), kExpectedDigest);
  }
}

// Runs of keys in order, as a table's data records and key entries come,
// interleaved in three streams that each remember their leaf, with random
// keys, deletes and rewrites between them, over several commits; through
// the remembered leaves or through the way down from the root alone.
std::string run_streams(const std::string& path, const pagefile::CacheSettings& settings, bool remembered) {
  pagefile::PageFile file(settings);
  EXPECT_EQ(pagefile::open_page_file(file, path.c_str(), testing::kOpenCreateSharedReadWrite, nullptr), 0);
  pagefile::end_access(file);
  Sequence random;
  RecordTree tree(file);
  LeafHint hints[3];
  std::vector<std::uint32_t> next = {10000, 40000, 70000};
  auto key_of = [](std::uint32_t stream, std::uint32_t n) {
    std::string key = std::to_string(stream);
    key += key_for(n);
    return key;
  };
  auto find = [&](std::uint32_t stream, const std::string& key) {
    OwnedRecord probe = make_probe(key);
    return remembered ? tree.find_exact_with_page(*probe, hints[stream]) : tree.find_exact_with_page(*probe);
  };
  auto insert = [&](std::uint32_t stream, const std::string& key, std::uint32_t longest) {
    if (find(stream, key).record != nullptr) return;
    pagefile::StoredRecord* record = make_record(key, data_for(random, longest));
    if (remembered) tree.insert(record, hints[stream]); else tree.insert(record);
  };
  for (int round = 0; round < 6; ++round) {
    pagefile::begin_update(file);
    for (int i = 0; i < 2500; ++i) {
      const std::uint32_t stream = random.below(3);
      switch (random.below(8)) {
        case 0:  // a key anywhere in the stream's range
          insert(stream, key_of(stream, random.below(100000)), 200);
          break;
        case 1: {  // a delete near where the stream stands
          const FoundRecord found = find(stream, key_of(stream, next[stream] - random.below(40)));
          if (found.record != nullptr) tree.delete_record(found.record, found.page);
          break;
        }
        case 2: {  // a rewrite in place
          const FoundRecord found = find(stream, key_of(stream, next[stream] - random.below(40)));
          if (found.record == nullptr || found.record->data_length() == 0) break;
          found.record->data()[0] ^= 0x5A;
          file.mark_changed(*found.page);
          break;
        }
        default:  // the next key of the stream, or one a little behind it
          insert(stream, key_of(stream, next[stream] - random.below(3)), 120);
          next[stream] += 1 + random.below(2);
      }
    }
    EXPECT_EQ(pagefile::end_update(file), 0);
  }
  pagefile::begin_access(file, true);
  const TreeCheck check = check_record_tree(file);
  pagefile::end_access(file);
  EXPECT_TRUE(check.ok()) << (check.ok() ? "" : describe(check.problems.front()));
  EXPECT_EQ(pagefile::close_page_file(file), 0);
  return testing::file_bytes(path);
}

TEST(RepeatableFile, RememberedLeavesGiveTheBytesOfTheWayDown) {
  const pagefile::CacheSettings caches[] = {
      pagefile::cache_settings(),
      {.clean_ceiling = 64 * 1024, .clean_floor = 0, .changed_budget = 1},
  };
  testing::TestFolder folder;
  for (const pagefile::CacheSettings& settings : caches) {
    const std::string down = run_streams(folder.file("down.vlr"), settings, false);
    const std::string remembered = run_streams(folder.file("remembered.vlr"), settings, true);
    EXPECT_GT(down.size(), 500000u);
    EXPECT_TRUE(down == remembered);
  }
}

}  // namespace
}  // namespace vlr::tree
