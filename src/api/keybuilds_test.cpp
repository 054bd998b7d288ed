// Records appended without their keys and the keys built afterwards: every
// key or one, from the marks or from the first record, with progress told
// to the program and a stop it asks for, and the duplicates a key refuses.
// Streamed loads, and the layout programs that move raw bytes rely on.
#include "vellanor/vellanor.h"

#include <gtest/gtest.h>

#include "api/api_testing.h"
#include "platform/scratch_folder_testing.h"

namespace vlr::api {
namespace {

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
  File file_ = File::open(folder_.file("rows"), {.create = true});
  Table rows_ = file_.create("ROWS", Schema::from_json(kRows));

  void append(int first, int count) {
    for (int i = first; i < first + count; ++i) {
      Record r = rows_.new_record();
      r["ID"] = i;
      std::string name = "n";
      name += std::to_string(i % 7);
      r["NAME"] = name;
      rows_.append(r);
    }
  }
};

TEST_F(Builds, AppendedRecordsEnterTheKeysWhenTheyAreBuilt) {
  append(1, 300);
  EXPECT_EQ(rows_.size(), 300u);
  EXPECT_EQ(rows_.entries("BY_ID"), 0u);
  EXPECT_FALSE(rows_.get("BY_ID", 5));
  std::vector<BuildProgress> reports;
  rows_.build({.progress = [&](const BuildProgress& p) {
    reports.push_back(p);
    return true;
  }});
  EXPECT_EQ(rows_.entries("BY_ID"), 300u);
  EXPECT_EQ(rows_.entries("by_name"), 300u);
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
  EXPECT_EQ(rows_.entries("BY_ID"), 15u);
  // A build of the other key alone is whole.
  rows_.build({.key = "BY_NAME"});
  EXPECT_EQ(rows_.entries("BY_NAME"), 16u);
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
  EXPECT_EQ(rows_.entries("BY_ID"), 0u);  // a stopped pass inserts nothing
  // A callback that throws stops the build too, with its own exception.
  EXPECT_THROW(rows_.build({.progress = [](const BuildProgress&) -> bool { throw std::runtime_error("no"); }}),
               std::runtime_error);
  rows_.build({.key = "BY_ID"});
  EXPECT_EQ(rows_.entries("BY_ID"), 1000u);
  rows_.build({.full = true, .trim = true});
  EXPECT_EQ(rows_.entries("BY_ID"), 1000u);
  EXPECT_EQ(rows_.entries("BY_NAME"), 1000u);
  EXPECT_THROW(rows_.build({.key = "BY_ID", .trim = true}), std::invalid_argument);
}

TEST_F(Builds, AStreamCommitsWhatWaitsWhenItEnds) {
  const std::string path = folder_.file("rows");
  auto count = [path] { return std::to_string(File::open(path).table("ROWS").size()); };
  api::testing::Peer peer({count, count, count});
  {
    Stream stream = rows_.stream();
    append(1, 10);
    EXPECT_EQ(peer.next(), "0");  // held back while the stream lives
    stream.end();
    EXPECT_EQ(peer.next(), "10");
    EXPECT_THROW(stream.end(), std::logic_error);
  }
  {
    Stream stream = rows_.stream();
    append(11, 5);
  }  // the destructor commits too
  EXPECT_EQ(peer.next(), "15");
}

TEST_F(Builds, TheLayoutPlacesEveryFieldWhereRawBytesHoldIt) {
  Table shaped = file_.create("SHAPED", Schema::from_json(R"({"fields": [
    {"name": "ID", "type": "LONG"},
    {"name": "ID_LOW", "type": "SHORT", "over": "ID"},
    {"name": "SCORES", "type": "SHORT", "dimensions": [3]},
    {"name": "ADDRESS", "type": "GROUP", "dimensions": [2], "members": [
      {"name": "STREET", "type": "CSTRING", "size": 5}, {"name": "ZIP", "type": "PSTRING", "size": 3}]}]})"));
  const RecordLayout& layout = shaped.layout();
  struct Place {
    const char* name;
    std::int32_t offset, size, elements;
    int group;
    bool overlay;
  };
  const Place expected[] = {{"ID", 0, 4, 1, -1, false},       {"ID_LOW", 0, 2, 1, -1, true},
                            {"SCORES", 4, 2, 3, -1, false},   {"ADDRESS", 10, 8, 2, -1, false},
                            {"STREET", 10, 5, 1, 3, false},   {"ZIP", 15, 3, 1, 3, false}};
  ASSERT_EQ(layout.fields.size(), std::size(expected));
  EXPECT_EQ(layout.length, 26);
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const FieldPlace& f = layout.fields[i];
    EXPECT_EQ(f.name, expected[i].name);
    EXPECT_EQ(f.offset, expected[i].offset) << f.name;
    EXPECT_EQ(f.size, expected[i].size) << f.name;
    EXPECT_EQ(f.elements, expected[i].elements) << f.name;
    EXPECT_EQ(f.group, expected[i].group) << f.name;
    EXPECT_EQ(f.overlay, expected[i].overlay) << f.name;
  }
  Record r = shaped.new_record();
  r["ID"] = 0x01020304;
  r["SCORES"][2] = 7;
  shaped.add(r);
  const Record back = shaped.get(r.number()).value();
  EXPECT_EQ(back.raw()[0], 0x04);
  EXPECT_EQ(back.raw()[3], 0x01);
  EXPECT_EQ(back.raw()[4 + 2 * 2], 7);
}

}  // namespace
}  // namespace vlr::api
