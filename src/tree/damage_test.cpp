// A data file in which a corruption was found takes no more updates, from
// anyone using it, until it is closed and opened again: what was changed
// before the damage came to light is not written either.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "pagefile/fileops.h"
#include "pagefile/pagefile.h"
#include "pagefile/pageimage.h"
#include "pagefile/sharing.h"
#include "tree/commit_testing.h"
#include "tree/recordtree.h"
#include "tree/tree_testing.h"

namespace vlr::tree {
namespace {

using testing::corruption_number;
using testing::Records;

std::string key_for(int i) {
  char key[16];
  std::snprintf(key, sizeof key, "k%06d", i);
  return key;
}

class DamagedPageFile : public ::testing::Test {
 protected:
  void SetUp() override {
    Records records;
    for (int i = 0; i < 600; ++i) records[key_for(i)] = std::string(100, 'a');
    testing::create_file(name_, records);
    // The leaf of the 400th record gets a stored length that fits no block.
    pagefile::PageRef leaf = 0;
    {
      pagefile::PageFile file;
      ASSERT_EQ(pagefile::open_page_file(file, name_.c_str(), testing::kOpenSharedReadWrite, nullptr), 0);
      leaf = RecordTree(file).find_exact_with_page(*testing::make_probe(key_for(400))).page->ref;
      pagefile::close_page_file(file);
    }
    std::string bytes = testing::file_bytes(name_);
    bytes[pagefile::home_offset(leaf) + pagefile::kPageStoredLengthAt + 1] ^= 0x40;
    testing::set_file_bytes(name_, bytes);
    damaged_ = testing::file_bytes(name_);
    ASSERT_EQ(pagefile::open_page_file(file_, name_.c_str(), testing::kOpenSharedReadWrite, nullptr), 0);
    ASSERT_EQ(pagefile::end_access(file_), 0);
  }
  void TearDown() override { pagefile::close_page_file(file_); }

  int read(int i) {
    return corruption_number([&] { static_cast<void>(tree_.find_exact(*testing::make_probe(key_for(i)))); });
  }
  void insert(int i) { tree_.insert(testing::make_record(key_for(i) + "x", "new")); }

  testing::TestFolder folder_;
  std::string name_ = folder_.file("a.vlr");
  std::string damaged_;
  pagefile::PageFile file_;
  RecordTree tree_{file_};
};

TEST_F(DamagedPageFile, RefusesUpdatesUntilOpenedAgain) {
  // A request the file may not take is no damage of the file.
  EXPECT_EQ(corruption_number([&] { insert(1); }), 1194);
  EXPECT_EQ(file_.corruption_met(), 0);
  pagefile::begin_update(file_);
  insert(1);
  EXPECT_EQ(read(400), 1477);
  EXPECT_EQ(file_.corruption_met(), 1477);
  EXPECT_EQ(read(10), 0) << "reading goes on";
  EXPECT_EQ(corruption_number([&] { pagefile::begin_update(file_); }), 2403);
  // The insert made before the damage came to light is dropped, not written.
  EXPECT_EQ(pagefile::end_update(file_), 90);
  EXPECT_FALSE(file_.sharing().changed);
  pagefile::truncate_to_end(file_);
  EXPECT_EQ(testing::file_bytes(name_), damaged_);

  pagefile::close_page_file(file_);
  ASSERT_EQ(pagefile::open_page_file(file_, name_.c_str(), testing::kOpenSharedReadWrite, nullptr), 0);
  EXPECT_EQ(file_.corruption_met(), 0);
  pagefile::begin_update(file_);
  insert(2);
  EXPECT_EQ(pagefile::end_update(file_), 0);
}

}  // namespace
}  // namespace vlr::tree
