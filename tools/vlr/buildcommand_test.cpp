// Runs vlr build, vlr compact and vlr import --append on the demo's sample
// file.
#include <gtest/gtest.h>

#include "tool_testing.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "entry/driver.h"
#include "platform/falsewarnings.h"
#include "sample.h"

namespace {

using vlrtool::testing::run_tool;
using vlrtool::testing::ToolRun;

// Each test works in its own folder with a fresh sample file, so what one test imports or compacts
// never reaches the next. The folder is named by process id, which keeps test programs running
// side by side apart; within one process the name is used again once TearDown has removed it.
class BuildCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = (std::filesystem::temp_directory_path() / ("vlr-build-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(folder_);
    sample_ = folder_ + "/sample.vlr";
    // A table is named by its file, a backslash and "!", then the table name. The backslash is
    // doubled only for the C++ literal.
    people_ = sample_ + "\\!PEOPLE";
    vlr::entry::vlr_library_start();
    // The library is started just to write the sample and ended before a test runs the tool.
    ASSERT_EQ(demo::make_sample_file(sample_), 0);
    vlr::entry::vlr_library_end();
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  ToolRun run(std::vector<std::string> args) { return run_tool(std::move(args), folder_); }

  std::string folder_, sample_, people_;
};

TEST_F(BuildCommands, AnAppendedImportIsBuiltOnceAtTheEnd) {
  const std::string csv = folder_ + "/more.csv";
  std::ofstream(csv) << "ID,NAME,CITY,BORN\n"
                        "7,Niklaus,Zurich,19340215\n"
                        "6,Donald,Stanford,19380110\n"
                        "2,Again,London,19120623\n"
                        "8,Frances,Boston,19320121\n";
  // Records 11 to 14; the third has the ID of record 3.
  ToolRun imported = run({"import", people_, "--from", csv, "--append"});
  // The records all went in, yet the status is 1, because one key could not take every one of
  // them.
  EXPECT_EQ(imported.status, 1);
  EXPECT_NE(imported.out.find("4 records added"), std::string::npos) << imported.out;
  EXPECT_NE(imported.err.find("key BY_ID: record 13 (line 4 of " + csv + ") has the value of an earlier record (duplicate key)"),
            std::string::npos)
      << imported.err;
  // Every other key took every record; BY_ID every one but the duplicate.
  ToolRun by_name = run({"dump", people_, "--key", "BY_NAME", "--format", "csv"});
  // One header line, the 5 sample records and the 4 appended ones, the duplicate included, make 10
  // lines.
  EXPECT_EQ(std::count(by_name.out.begin(), by_name.out.end(), '\n'), 10);
  // Record 14 comes after the duplicate in the file and still has its entry, so the build goes on
  // past record 13 instead of stopping there. The rows come in ID order, hence 12 before 11.
  ToolRun by_id = run({"dump", people_, "--key", "BY_ID", "--from", "6", "--format", "csv"});
  EXPECT_EQ(by_id.out,
            "record,ID,NAME,CITY,BORN,NOTES,PHOTO\n"
            "12,6,Donald,Stanford,1938-01-10,,\n"
            "11,7,Niklaus,Zurich,1934-02-15,,\n"
            "14,8,Frances,Boston,1932-01-21,,\n");
  // The key stays marked at the duplicate: building again says so again.
  ToolRun again = run({"build", people_, "--key", "by_id"});
  EXPECT_EQ(again.status, 1);
  // The key is given in lower case here and is still found.
  EXPECT_NE(again.err.find("record 13"), std::string::npos) << again.err;
  // An entry missing behind a key's mark is no damage to the check, so the file passes although
  // BY_ID lacks record 13.
  EXPECT_EQ(run({"check", sample_}).status, 0);
}

VLR_BEGIN_GCC_STRING_RESTRICT
TEST_F(BuildCommands, BuildAndCompact) {
  ToolRun full = run({"build", people_, "--key", "BY_CITY", "--full"});
  EXPECT_EQ(full.status, 0) << full.err;
  EXPECT_EQ(full.out, "BY_CITY: 5 entries\n");
  ToolRun all = run({"build", people_});
  EXPECT_EQ(all.status, 0) << all.err;
  // Without --key the keys are reported in the table's own key order, not by name.
  EXPECT_EQ(all.out, "BY_ID: 5 entries\nBY_CITY: 5 entries\nBY_NAME: 5 entries\nBY_BORN: 5 entries\n");
  ToolRun compact = run({"compact", people_});
  EXPECT_EQ(compact.status, 0) << compact.err;
  // The byte count begins a line of its own after the key lines, and it must equal the size on
  // disk once the file has been cut.
  EXPECT_NE(compact.out.find("\n" + std::to_string(std::filesystem::file_size(sample_)) + " bytes, "),
            std::string::npos)
      << compact.out;
  EXPECT_EQ(run({"build", people_, "--key", "NOPE"}).status, 2);
  EXPECT_EQ(run({"build"}).status, 2);
}
VLR_END_GCC_STRING_RESTRICT

// A compact builds every key: those kept on demand too, which no change
// keeps up to date.
TEST_F(BuildCommands, CompactBuildsTheKeysKeptOnDemand) {
  const std::string schema = folder_ + "/demand.json", csv = folder_ + "/rows.csv", table = folder_ + "/demand.vlr\\!T";
  std::ofstream(schema) << "{\"table\": \"T\", \"fields\": [{\"name\": \"ID\", \"type\": \"LONG\"}],\n"
                           " \"keys\": [{\"name\": \"BY_ID\", \"components\": [{\"field\": \"ID\"}]},\n"
                           "          {\"name\": \"LATER\", \"flags\": [\"on_demand\"], \"components\": [{\"field\": \"ID\", \"descending\": true}]}]}\n";
  std::ofstream(csv) << "ID\n1\n2\n3\n";
  ASSERT_EQ(run({"create", table, "--schema", schema}).status, 0);
  ASSERT_EQ(run({"import", table, "--from", csv}).status, 0);
  ToolRun compact = run({"compact", table});
  EXPECT_EQ(compact.status, 0) << compact.err;
  // Keeps the output up to the end of the LATER line, which drops the byte counts that follow it.
  EXPECT_EQ(compact.out.substr(0, compact.out.find("\n", compact.out.find("LATER"))), "BY_ID: 3 entries\nLATER: 3 entries");
  // Record numbers start at 2, so IDs 1, 2 and 3 are records 2, 3 and 4. The descending key lists
  // them from the last one back, which shows that its entries really exist.
  EXPECT_EQ(run({"dump", table, "--key", "LATER", "--format", "csv"}).out, "record,ID\n4,3\n3,2\n2,1\n");
  EXPECT_EQ(run({"check", folder_ + "/demand.vlr"}).status, 0);
}

}  // namespace
