#include "tables/metadata.h"

#include <gtest/gtest.h>

#include "pagefile/pagefile.h"
#include "pagefile/sharing.h"
#include "tables/lifecycle.h"
#include "tables/tables_testing.h"
#include "tables/opentable.h"
#include "tree/recordtree.h"

namespace vlr::tables {
namespace {

using host::HostError;

// Both sides have 1 subtracted without sign, so 0 wraps to 0xFFFFFFFF: stored 0 against 500 is
// 0xFFFFFFFF > 499, true, while equal numbers are not lower.
TEST(LowerComparison, TreatsZeroAsAboveEveryNumber) {
  struct Case {
    std::uint32_t stored, number;
    bool lowers;
  } cases[] = {{0, 500, true}, {500, 700, false}, {500, 300, true}, {500, 500, false},
               {1, 0xFFFFFFFFu, false}, {0xFFFFFFFFu, 1, true}};
  for (const Case& c : cases) EXPECT_EQ(lowers(c.stored, c.number), c.lowers) << c.stored << " " << c.number;
}

class Counters : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(create_table(table_.get()), HostError::kNone);
    ASSERT_EQ(open_operation(table_.get(), 0x42), HostError::kNone);
    pagefile::begin_update(table_.state().file());
  }
  void TearDown() override { pagefile::end_update(table_.state().file()); }

  std::string stored_bytes(int index) {
    tree::OwnedRecord probe = metadata_record(table_.state().number(), index);
    probe->total_length = probe->key_length;
    pagefile::StoredRecord* record = tree::RecordTree(table_.state().file()).find_exact(*probe);
    if (record == nullptr) return "missing";
    return std::string(reinterpret_cast<const char*>(record->data()), record->data_length());
  }

  table_testing::Folder folder_;
  table_testing::TestTable table_{folder_.file("db\\!T"), 4};
};

TEST_F(Counters, CountsAreStoredLittleEndian) {
  EXPECT_EQ(stored_bytes(kTableIndex), std::string(8, '\0'));
  EXPECT_EQ(count_add(table_.state(), kTableIndex, 1000), 1000u);
  // 1000 is 0x3E8, low byte first; the last four bytes are the untouched second value.
  EXPECT_EQ(stored_bytes(kTableIndex), std::string("\xE8\x03\x00\x00\x00\x00\x00\x00", 8));
  EXPECT_EQ(count_add(table_.state(), kTableIndex, -1000), 0u);
  EXPECT_EQ(stored_bytes(kTableIndex), std::string(8, '\0'));
}

TEST_F(Counters, SecondLowerKeepsTheLowestNumber) {
  // Each step is the number offered and the value expected after it; the first 500 replaces the
  // initial 0.
  const std::uint32_t steps[][2] = {{500, 500}, {700, 500}, {300, 300}};
  for (const auto& step : steps) {
    second_lower(table_.state(), kTableIndex, step[0]);
    EXPECT_EQ(second_get(table_.state(), kTableIndex), step[1]) << step[0];
  }
  second_set(table_.state(), kTableIndex, 0);
  EXPECT_EQ(second_get(table_.state(), kTableIndex), 0u);
}

// A missing record counts nothing, and the second value's accessors make it.
TEST_F(Counters, MissingRecords) {
  tree::RecordTree tree(table_.state().file());
  tree::OwnedRecord probe = metadata_record(table_.state().number(), kTableIndex);
  probe->total_length = probe->key_length;
  tree.delete_record(tree.find_exact(*probe));
  EXPECT_EQ(count_add(table_.state(), kTableIndex, 5), 0u);
  EXPECT_EQ(stored_bytes(kTableIndex), "missing");
  EXPECT_EQ(second_get(table_.state(), kTableIndex), 0u);
  EXPECT_EQ(stored_bytes(kTableIndex), std::string(8, '\0'));
  EXPECT_EQ(count_add(table_.state(), kTableIndex, 5), 5u);
}

// An unchanged value leaves the file without changes to commit.
TEST_F(Counters, UnchangedValuesWriteNothing) {
  pagefile::end_update(table_.state().file());
  pagefile::begin_update(table_.state().file());
  ASSERT_FALSE(table_.state().file().sharing().changed);
  count_add(table_.state(), kTableIndex, 0);
  second_lower(table_.state(), kTableIndex, 0);
  second_set(table_.state(), kTableIndex, 0);
  EXPECT_FALSE(table_.state().file().sharing().changed);
}

}  // namespace
}  // namespace vlr::tables
