#include "tables/metadata.h"

#include <gtest/gtest.h>

#include "pagefile/pagefile.h"
#include "pagefile/sharing.h"
#include "tables/lifecycle.h"
#include "tables/tables_testing.h"
#include "tables/tablestate.h"
#include "tree/recordtree.h"

namespace vlr {
namespace {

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
    ASSERT_EQ(create_table(table_.get()), 0);
    ASSERT_EQ(open_operation(table_.get(), 0x42), 0);
    begin_update(*table_->page_file);
  }
  void TearDown() override { end_update(*table_->page_file); }

  std::string stored_bytes(int index) {
    OwnedRecord probe = metadata_record(table_number(table_.get()), index);
    probe->total_length = probe->key_length;
    StoredRecord* record = RecordTree(*table_->page_file).find_exact(*probe);
    if (record == nullptr) return "missing";
    return std::string(reinterpret_cast<const char*>(record->data()), record->data_length());
  }

  table_testing::Folder folder_;
  table_testing::TestTable table_{folder_.file("db\\!T"), 4};
};

TEST_F(Counters, CountsAreStoredLittleEndian) {
  EXPECT_EQ(stored_bytes(kTableIndex), std::string(8, '\0'));
  EXPECT_EQ(count_add(table_.get(), kTableIndex, 1000), 1000u);
  EXPECT_EQ(stored_bytes(kTableIndex), std::string("\xE8\x03\x00\x00\x00\x00\x00\x00", 8));
  EXPECT_EQ(count_add(table_.get(), kTableIndex, -1000), 0u);
  EXPECT_EQ(stored_bytes(kTableIndex), std::string(8, '\0'));
}

TEST_F(Counters, SecondLowerKeepsTheLowestNumber) {
  const std::uint32_t steps[][2] = {{500, 500}, {700, 500}, {300, 300}};
  for (const auto& step : steps) {
    second_lower(table_.get(), kTableIndex, step[0]);
    EXPECT_EQ(second_get(table_.get(), kTableIndex), step[1]) << step[0];
  }
  second_set(table_.get(), kTableIndex, 0);
  EXPECT_EQ(second_get(table_.get(), kTableIndex), 0u);
}

// A missing record counts nothing, and the second value's accessors make it.
TEST_F(Counters, MissingRecords) {
  RecordTree tree(*table_->page_file);
  OwnedRecord probe = metadata_record(table_number(table_.get()), kTableIndex);
  probe->total_length = probe->key_length;
  tree.delete_record(tree.find_exact(*probe));
  EXPECT_EQ(count_add(table_.get(), kTableIndex, 5), 0u);
  EXPECT_EQ(stored_bytes(kTableIndex), "missing");
  EXPECT_EQ(second_get(table_.get(), kTableIndex), 0u);
  EXPECT_EQ(stored_bytes(kTableIndex), std::string(8, '\0'));
  EXPECT_EQ(count_add(table_.get(), kTableIndex, 5), 5u);
}

// An unchanged value leaves the file without changes to commit.
TEST_F(Counters, UnchangedValuesWriteNothing) {
  end_update(*table_->page_file);
  begin_update(*table_->page_file);
  ASSERT_FALSE(table_->page_file->sharing().changed);
  count_add(table_.get(), kTableIndex, 0);
  second_lower(table_.get(), kTableIndex, 0);
  second_set(table_.get(), kTableIndex, 0);
  EXPECT_FALSE(table_->page_file->sharing().changed);
}

}  // namespace
}  // namespace vlr
