// Records appended without their keys and the keys built afterwards: every
// key or one, from the marks or from the first record, with progress told
// to the program and a stop it asks for, and the duplicates a key refuses.
#include "vellanor/vellanor.h"

#include <gtest/gtest.h>

#include "platform/scratch_folder_testing.h"

namespace vlr {
namespace {

// BY_ID has no flags and so refuses a second record of the same ID, while BY_NAME takes
// duplicates. The tests need one key of each kind.
const char* const kRows = R"({
  "fields": [{"name": "ID", "type": "LONG"}, {"name": "NAME", "type": "STRING", "size": 12}],
  "keys": [
    {"name": "BY_ID", "components": [{"field": "ID"}]},
    {"name": "BY_NAME", "components": [{"field": "NAME"}], "flags": ["duplicates"]}
  ]
})";

class Builds : public ::testing::Test {
 protected:
  platform::testing::ScratchFolder folder_;
  // The three members are built in this order and destroyed in reverse: the file needs the
  // folder's path, and the table needs the open file.
  File file_ = File::open(folder_.file("rows"), {.create = true});
  Table rows_ = file_.create("ROWS", Schema::from_json(kRows));

  void append(int first, int count) {
    for (int i = first; i < first + count; ++i) {
      Record r = rows_.new_record();
      r["ID"] = i;
      r["NAME"] = "n" + std::to_string(i % 7);
      rows_.append(r);
    }
  }
};

TEST_F(Builds, AppendedRecordsEnterTheKeysWhenTheyAreBuilt) {
  append(1, 300);
  EXPECT_EQ(rows_.size(), 300u);
  EXPECT_EQ(rows_.size("BY_ID"), 0u);
  EXPECT_FALSE(rows_.get("BY_ID", 5));
  std::vector<BuildProgress> reports;
  rows_.build({.progress = [&](const BuildProgress& p) {
    reports.push_back(p);
    return true;
  }});
  EXPECT_EQ(rows_.size("BY_ID"), 300u);
  EXPECT_EQ(rows_.size("by_name"), 300u);
  EXPECT_EQ(rows_.get("BY_ID", 5).value()["NAME"].as_string(), "n5");
  // Two keys of 300 records: a report every 128 records, then the end.
  ASSERT_GE(reports.size(), 3u);
  EXPECT_TRUE(reports.back().done);
  EXPECT_FALSE(reports.front().done);
  EXPECT_EQ(reports.front().records, 128u);
  for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_GE(reports[i].percentage, reports[i - 1].percentage);
  EXPECT_THROW(rows_.build({.key = "NOPE"}), std::out_of_range);
}

TEST_F(Builds, AKeyThatRefusesDuplicatesNamesTheFirstAndBuildsTheRest) {
  append(1, 10);
  Record again = rows_.new_record();
  again["ID"] = 4;
  rows_.append(again);  // record 11 has the ID of record 4
  append(12, 5);
  try {
    rows_.build();
    ADD_FAILURE() << "built";
  } catch (const BuildError& error) {
    EXPECT_EQ(error.number(), errc::kDuplicateKey);
    EXPECT_EQ(error.key(), "BY_ID");
    EXPECT_EQ(error.first_refused(), again.number());
    EXPECT_NE(std::string(error.what()).find("key BY_ID, first refused record " + std::to_string(again.number())),
              std::string::npos)
        << error.what();
  }
  EXPECT_EQ(rows_.size("BY_ID"), 15u);
  // A build of the other key alone is whole.
  rows_.build({.key = "BY_NAME"});
  EXPECT_EQ(rows_.size("BY_NAME"), 16u);
}

TEST_F(Builds, AStoppedBuildGoesOnFromWhereItStopped) {
  append(1, 1000);
  int reports = 0;
  try {
    rows_.build({.key = "BY_ID", .progress = [&](const BuildProgress&) { return ++reports < 3; }});
    ADD_FAILURE() << "not stopped";
  } catch (const BuildError& error) {
    EXPECT_EQ(error.number(), errc::kBuildStopped);
    EXPECT_EQ(error.key(), "BY_ID");
    EXPECT_EQ(error.first_refused(), 0u);
  }
  EXPECT_EQ(rows_.size("BY_ID"), 0u);  // a stopped pass inserts nothing
  // A callback that throws stops the build too, with its own exception.
  EXPECT_THROW(rows_.build({.progress = [](const BuildProgress&) -> bool { throw std::runtime_error("no"); }}),
               std::runtime_error);
  rows_.build({.key = "BY_ID"});
  EXPECT_EQ(rows_.size("BY_ID"), 1000u);
  rows_.build({.full = true, .trim = true});
  EXPECT_EQ(rows_.size("BY_ID"), 1000u);
  EXPECT_EQ(rows_.size("BY_NAME"), 1000u);
  EXPECT_THROW(rows_.build({.key = "BY_ID", .trim = true}), std::invalid_argument);
}

}  // namespace
}  // namespace vlr
