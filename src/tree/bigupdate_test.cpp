// Updates that change more pages than memory allows: the changed pages past
// their budget wait in a temporary file, come back whenever they are needed,
// and reach the data file at the commit; the temporary file goes whatever
// way the update ends.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <string>

#include "pagefile/pagefile.h"
#include "pagefile/sharing.h"
#include "platform/fault.h"
#include "tree/commit_testing.h"
#include "tree/recordtree.h"
#include "tree/tree_testing.h"

namespace vlr {
namespace {

using testing::data_of;
using testing::make_probe;
using testing::make_record;

// A little room for changed pages: a few hundred kilobytes of them.
constexpr CacheSettings kTightBudget{.clean_ceiling = 256 * 1024, .clean_floor = 0,
                                     .changed_budget = 128 * 1024};
constexpr int kRecords = 4000;

std::string key_for(int n) {
  char key[16];
  std::snprintf(key, sizeof key, "k%07d", n);
  return key;
}

std::string data_for(int n) { return std::string(150, static_cast<char>('a' + n % 26)) + key_for(n); }

bool exists(const std::string& path) {
  struct stat info;
  return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

class BigUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::corruption_number([] {});  // arms the trap
    ASSERT_EQ(open_page_file(file_, path_.c_str(), testing::kOpenCreateSharedReadWrite, nullptr), 0);
    end_access(file_);
  }
  void TearDown() override { platform::fault::clear(); }

  // Inserts every record in one update, out of order, left open.
  void insert_all(const std::string& prefix = "") {
    begin_update(file_);
    RecordTree tree(file_);
    for (int i = 0; i < kRecords; ++i) {
      const int n = (i * 7919) % kRecords;
      tree.insert(make_record(prefix + key_for(n), data_for(n)));
    }
  }
  // Every record as it should be, each looked up.
  void expect_all(PageFile& file) {
    RecordTree tree(file);
    for (int n = 0; n < kRecords; ++n) {
      StoredRecord* record = tree.find_exact(*make_probe(key_for(n)));
      ASSERT_NE(record, nullptr) << n;
      ASSERT_EQ(data_of(*record), data_for(n));
    }
  }
  // Closes the file and checks it as another opening of it finds it.
  void expect_all_after_closing() {
    ASSERT_EQ(close_page_file(file_), 0);
    PageFile again;
    ASSERT_EQ(open_page_file(again, path_.c_str(), testing::kOpenSharedReadWrite, nullptr), 0);
    expect_all(again);
    end_access(again);
    close_page_file(again);
  }
  SpillFile& spill() { return file_.cache().spill_file(); }

  testing::TestFolder folder_;
  std::string path_ = folder_.file("big.vlr");
  PageFile file_{kTightBudget};
};

TEST_F(BigUpdateTest, SpilledPagesComeBackAndReachTheFile) {
  insert_all();
  ASSERT_GT(spill().images(), 50u);
  const std::string spill_name = spill().name();
  EXPECT_TRUE(exists(spill_name));
  EXPECT_LE(file_.cache().changed_bytes(), 2 * kTightBudget.changed_budget + 64 * 16 * 1024);
  expect_all(file_);  // read back through the spill file
  ASSERT_EQ(end_update(file_), 0);
  EXPECT_EQ(spill().images(), 0u);
  EXPECT_FALSE(exists(spill_name));
  expect_all_after_closing();
}

TEST_F(BigUpdateTest, TheTemporaryFileGoesOnEveryWayOut) {
  struct Case {
    const char* name;
    std::function<void(PageFile&)> end;
  } cases[] = {
      {"commit", [](PageFile& f) { EXPECT_EQ(end_update(f), 0); }},
      {"abandon", [](PageFile& f) { abandon(f); }},
      {"a commit whose write fails",
       [](PageFile& f) {
         // No more spilling, so that the first write is the data file's.
         f.cache().set_settings({});
         platform::fault::set_plan({.fail_write = 1});
         EXPECT_NE(end_update(f), 0);
         platform::fault::clear();
         f.cache().set_settings(kTightBudget);
       }},
      {"the cache dropped",
       [](PageFile& f) {
         f.drop_all();
         f.sharing().changed = false;
         end_update(f);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    insert_all(c.name);
    const std::string spill_name = spill().name();
    ASSERT_TRUE(exists(spill_name));
    c.end(file_);
    EXPECT_FALSE(exists(spill_name));
    EXPECT_FALSE(spill().is_open());
  }
  std::string spill_name;
  {
    PageFile gone(kTightBudget);
    ASSERT_EQ(open_page_file(gone, path_.c_str(), testing::kOpenSharedReadWrite, nullptr), 0);
    end_access(gone);
    begin_update(gone);
    RecordTree tree(gone);
    for (int n = 0; n < kRecords; ++n) tree.insert(make_record("owner" + key_for(n), data_for(n)));
    spill_name = gone.cache().spill_file().name();
    ASSERT_TRUE(exists(spill_name));
    gone.sharing().changed = false;  // its owner goes without a commit
  }
  EXPECT_FALSE(exists(spill_name));
}

// A temporary file that cannot be written costs memory, never changes.
TEST_F(BigUpdateTest, ASpillThatFailsKeepsThePagesInMemory) {
  platform::fault::set_plan({.fail_write = 1});
  insert_all();
  platform::fault::clear();
  EXPECT_EQ(spill().images(), 0u);
  EXPECT_GT(file_.cache().changed_bytes(), 4 * kTightBudget.changed_budget);
  expect_all(file_);
  ASSERT_EQ(end_update(file_), 0);
  expect_all_after_closing();
}

}  // namespace
}  // namespace vlr
