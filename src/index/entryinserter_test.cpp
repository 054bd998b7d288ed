#include "index/entryinserter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "pagefile/commit.h"
#include "pagefile/pagefile.h"
#include "pagefile/sharing.h"
#include "pagefile/bytecoding.h"
#include "tables/keyvalue.h"
#include "tree/commit_testing.h"
#include "tree/recordtree.h"
#include "tree/tree_testing.h"

namespace vlr::index {
namespace {

using tree::OwnedRecord;
using pagefile::StoredRecord;

// An entry of key 3 of table 1 without duplicates: the value is its key,
// the record number its data.
OwnedRecord entry(std::uint32_t value, std::uint32_t record) {
  OwnedRecord made(pagefile::new_record(9, 4));
  pagefile::put32_be(made->bytes(), 1);
  made->bytes()[4] = 3;
  pagefile::put32_be(made->bytes() + 5, value);
  pagefile::put32_be(made->data(), record);
  return made;
}

// Every record of the tree as (key, data) texts.
std::vector<std::string> contents(pagefile::PageFile& file) {
  std::vector<std::string> all;
  tree::RecordTree tree(file);
  OwnedRecord position = tree::testing::make_probe("");
  for (pagefile::StoredRecord* r = tree.next_after(*position); r != nullptr; r = tree.next_after(*r)) {
    all.push_back(tree::testing::key_of(*r) + "=" + tree::testing::data_of(*r));
  }
  return all;
}

TEST(EntryInserter, PlacesSortedEntriesAmongExistingRecords) {
  pagefile::PageFile file;
  tree::RecordTree tree(file);
  // Records around and among the key: another key's entries below, data
  // records above, and every tenth value of the key already there.
  for (std::uint32_t v = 0; v < 50; ++v) {
    OwnedRecord below = entry(v, v);
    below->bytes()[4] = 2;
    tree.insert(below.release());
  }
  tree.insert(tree::testing::make_record(std::string("\0\0\0\1\xF3", 5) + "data"));
  std::set<std::uint32_t> present;
  for (std::uint32_t v = 0; v < 20000; v += 10) {
    tree.insert(entry(v, 100000 + v).release());
    present.insert(v);
  }
  std::vector<std::string> expected = contents(file);
  EntryInserter inserter(file);
  std::mt19937 random(7);
  std::vector<std::uint32_t> values;
  for (std::uint32_t v = 0; v < 20000; ++v) {
    if (random() % 3 != 0) values.push_back(v);
  }
  for (std::uint32_t v : values) {
    const EntryInserter::Outcome outcome = inserter.insert(entry(v, v + 1));
    if (present.count(v) != 0) {
      EXPECT_FALSE(outcome.inserted) << v;
      EXPECT_EQ(outcome.existing_record, 100000 + v);
    } else {
      EXPECT_TRUE(outcome.inserted) << v;
      OwnedRecord same = entry(v, v + 1);
      expected.push_back(tree::testing::key_of(*same) + "=" + tree::testing::data_of(*same));
    }
    // The same value again, right after, finds the entry now in place.
    if (v % 1000 == 1) {
      const std::uint32_t owner = present.count(v) != 0 ? 100000 + v : v + 1;
      EXPECT_EQ(inserter.insert(entry(v, 5)).existing_record, owner);
    }
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(contents(file), expected);
}

// An entry of key 3 of table 1 with duplicates over a descending text of 20
// characters: the inverted text and the record number are its key.
OwnedRecord descending_entry(const std::string& text, std::uint32_t record) {
  OwnedRecord made(pagefile::new_record(tables::kEntryValueAt + 24, 0));
  pagefile::put32_be(made->bytes(), 1);
  made->bytes()[tables::kEntryKeyNumberAt] = 3;
  std::uint8_t* value = made->bytes() + tables::kEntryValueAt;
  for (std::size_t i = 0; i < 20; ++i) value[i] = static_cast<std::uint8_t>(0xFF - (i < text.size() ? text[i] : ' '));
  pagefile::put32_be(value + 20, record);
  return made;
}

std::uint64_t digest(const std::string& bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

// The file a build leaves is the file inserting its entries one by one from
// the root, in the same order and with the same commits, leaves: the same
// pages, the same in-page trees and splits, byte for byte. The key's
// entries go in among another key's entries, data records and entries
// already there, across many commits.
TEST(EntryInserter, LeavesTheFileInsertingOneByOneLeaves) {
  tree::testing::TestFolder folder;
  const std::string start = folder.file("start.vlr");
  {
    pagefile::PageFile file;
    ASSERT_EQ(pagefile::open_page_file(file, start.c_str(), tree::testing::kOpenCreateSharedReadWrite, nullptr), 0);
    pagefile::begin_update(file);
    tree::RecordTree tree(file);
    for (std::uint32_t v = 0; v < 300; ++v) {
      OwnedRecord below = entry(v, v);
      below->bytes()[4] = 2;
      tree.insert(below.release());
    }
    for (std::uint32_t n = 1; n <= 2000; ++n) {
      std::string key("\0\0\0\1\xF3", 5);
      key += std::string(reinterpret_cast<const char*>(&n), 4);
      tree.insert(tree::testing::make_record(key, std::string(60, static_cast<char>('a' + n % 26))));
    }
    for (std::uint32_t n = 7; n <= 30000; n += 97) tree.insert(descending_entry("name-" + std::to_string(n % 5000), n).release());
    ASSERT_EQ(pagefile::end_update(file), 0);
    ASSERT_EQ(pagefile::close_page_file(file), 0);
  }
  // The records 1 to 30000 in the key's order, as the sort gives them.
  std::vector<std::uint32_t> order;
  for (std::uint32_t n = 1; n <= 30000; ++n) order.push_back(n);
  auto entry_of = [](std::uint32_t n) { return descending_entry("name-" + std::to_string(n % 5000), n); };
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return pagefile::compare_records(*entry_of(a), *entry_of(b)) < 0;
  });
  constexpr std::uint32_t kCommitEvery = 25;
  auto build = [&](const std::string& name, bool following) {
    const std::string path = folder.file(name);
    tree::testing::set_file_bytes(path, tree::testing::file_bytes(start));
    pagefile::PageFile file;
    EXPECT_EQ(pagefile::open_page_file(file, path.c_str(), tree::testing::kOpenSharedReadWrite, nullptr), 0);
    pagefile::begin_update(file);
    std::uint32_t commits = 0;
    {
      EntryInserter inserter(file);
      tree::RecordTree tree(file);
      for (std::uint32_t n : order) {
        OwnedRecord e = entry_of(n);
        if (following) {
          (void)inserter.insert(std::move(e));
        } else if (tree.find_exact(*e) == nullptr) {
          tree.insert(e.release());
        }
        if (file.cache().changed_count() >= kCommitEvery) {
          EXPECT_EQ(pagefile::commit(file), 0);
          ++commits;
        }
      }
    }
    EXPECT_EQ(pagefile::end_update(file), 0);
    EXPECT_EQ(pagefile::close_page_file(file), 0);
    EXPECT_GT(commits, 10u);
    return digest(tree::testing::file_bytes(path));
  };
  const std::uint64_t following = build("following.vlr", true);
  const std::uint64_t one_by_one = build("one_by_one.vlr", false);
  EXPECT_EQ(following, one_by_one);
}

}  // namespace
}  // namespace vlr::index
