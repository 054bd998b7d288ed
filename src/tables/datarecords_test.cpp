/*
 * Checks that row searches stop at the border of a table and that record numbers are not given out
 * twice. The fixture creates and opens two tables and keeps the file in update mode for the whole
 * test, as issuing numbers and inserting records need it. Rows are added straight to the tree,
 * without keys or memos.
 */
#include "tables/datarecords.h"

#include <gtest/gtest.h>

#include "pagefile/pagefile.h"
#include "pagefile/sharing.h"
#include "tables/lifecycle.h"
#include "tables/metadata.h"
#include "tables/tables_testing.h"
#include "tables/opentable.h"
#include "tree/recordtree.h"

namespace vlr::tables {
namespace {

using host::HostError;

class DataRecords : public ::testing::Test {
 protected:
  // Creating the two tables uses up numbers 1 and 2 of the shared counter, so the first row added
  // gets 3.
  void SetUp() override {
    for (table_testing::TestTable* t : {&first_, &second_}) {
      ASSERT_EQ(create_table(t->get()), HostError::kNone);
      ASSERT_EQ(open_operation(t->get(), 0x42), HostError::kNone);
    }
    pagefile::begin_update(file());
  }
  void TearDown() override { pagefile::end_update(file()); }

  pagefile::PageFile& file() { return first_.state().file(); }
  // Inserts through the first table's file even for the second table, which relies on both living
  // in one file.
  std::uint32_t add(Table& table) {
    std::uint32_t number = issue_record_number(table);
    tree::RecordTree(file()).insert(data_key(table.number(), number, 4).release());
    return number;
  }
  // Zero stands for no record, so that one expected value covers hits and misses.
  static std::uint32_t number_of(pagefile::StoredRecord* record) {
    return record == nullptr ? 0 : record_number_of(*record);
  }

  // Declared before the tables, whose initializers call it.
  table_testing::Folder folder_;
  table_testing::TestTable first_{folder_.file("db\\!A"), 4};
  table_testing::TestTable second_{folder_.file("db\\!B"), 4};
};

TEST_F(DataRecords, SearchesStayInsideTheTable) {
  // Tables 1 and 2; records 3, 5 of the first and 4 of the second.
  ASSERT_EQ(add(first_.state()), 3u);
  ASSERT_EQ(add(second_.state()), 4u);
  ASSERT_EQ(add(first_.state()), 5u);
  Table& a = first_.state();
  // Row 4 belongs to the second table, so an exact search for it in the first finds nothing, and
  // the forward search from 3 steps over it to 5.
  struct Case {
    std::uint32_t number;
    Search mode;
    std::uint32_t found;
  } cases[] = {{3, Search::kExact, 3}, {4, Search::kExact, 0}, {3, Search::kForward, 5},
               {5, Search::kForward, 0}, {5, Search::kBackward, 3}, {3, Search::kBackward, 0},
               {0, Search::kForward, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(number_of(find_data(a, c.number, c.mode)), c.found) << c.number << " " << int(c.mode);
  }
  EXPECT_EQ(number_of(find_kind(a, REC_DATA, Search::kForward)), 3u);
  EXPECT_EQ(number_of(find_kind(a, REC_DATA, Search::kBackward)), 5u);
  EXPECT_EQ(number_of(find_kind(second_.state(), REC_DATA, Search::kBackward)), 4u);
  pagefile::StoredRecord* metadata = find_kind(a, REC_METADATA, Search::kForward);
  ASSERT_NE(metadata, nullptr);
  EXPECT_EQ(metadata->bytes()[5], kTableIndex);
}

// Numbers are never given back: a deleted record's number stays used.
TEST_F(DataRecords, NumbersAreNeverReused) {
  std::uint32_t last = add(first_.state());
  tree::RecordTree(file()).delete_record(find_data(first_.state(), last, Search::kExact));
  // The table has no rows left here, so a number derived from the highest existing row would start
  // over.
  EXPECT_EQ(find_kind(first_.state(), REC_DATA, Search::kForward), nullptr);
  EXPECT_EQ(add(first_.state()), last + 1);
}

}  // namespace
}  // namespace vlr::tables
