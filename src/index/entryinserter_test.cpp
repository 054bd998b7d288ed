#include "index/entryinserter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "pagefile/pagefile.h"
#include "pagefile/sharing.h"
#include "tables/bytes.h"
#include "tree/recordtree.h"
#include "tree/tree_testing.h"

namespace build {
namespace {

using vlr::OwnedRecord;
using vlr::StoredRecord;

// An entry of key 3 of table 1 without duplicates: the value is its key,
// the record number its data.
OwnedRecord entry(std::uint32_t value, std::uint32_t record) {
  OwnedRecord made(vlr::new_record(9, 4));
  vlr::store_be32(made->bytes(), 1);
  made->bytes()[4] = 3;
  vlr::store_be32(made->bytes() + 5, value);
  vlr::store_be32(made->data(), record);
  return made;
}

// Every record of the tree as (key, data) texts.
std::vector<std::string> contents(vlr::PageFile& file) {
  std::vector<std::string> all;
  vlr::RecordTree tree(file);
  OwnedRecord position = vlr::testing::make_probe("");
  for (StoredRecord* r = tree.next_after(*position); r != nullptr; r = tree.next_after(*r)) {
    all.push_back(vlr::testing::key_of(*r) + "=" + vlr::testing::data_of(*r));
  }
  return all;
}

TEST(EntryInserter, PlacesSortedEntriesAmongExistingRecords) {
  vlr::PageFile file;
  vlr::RecordTree tree(file);
  // Records around and among the key: another key's entries below, data
  // records above, and every tenth value of the key already there.
  for (std::uint32_t v = 0; v < 50; ++v) {
    OwnedRecord below = entry(v, v);
    below->bytes()[4] = 2;
    tree.insert(below.release());
  }
  tree.insert(vlr::testing::make_record(std::string("\0\0\0\1\xF3", 5) + "data"));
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
      expected.push_back(vlr::testing::key_of(*same) + "=" + vlr::testing::data_of(*same));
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

}  // namespace
}  // namespace build
