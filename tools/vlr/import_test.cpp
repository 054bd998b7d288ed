// vlr import as a user meets it when things go wrong: what it says it added
// is what the file holds, and the system's failures read in words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/scratch_folder_testing.h"
#include "tool_testing.h"

namespace {

using vlrtool::testing::run_tool;
using vlrtool::testing::run_tool_with_file_limit;
using vlrtool::testing::ToolRun;

class ImportTool : public ::testing::Test {
 protected:
  ToolRun run(std::vector<std::string> args, const std::string& input = "") {
    return run_tool(std::move(args), scratch_.path(), nullptr, input);
  }
  std::string write(const std::string& name, const std::string& text) {
    platform::testing::write_whole_file(scratch_.file(name), text);
    return scratch_.file(name);
  }
  std::string rows(int count) {
    std::string csv = "id,name\n";
    for (int i = 1; i <= count; ++i) csv += std::to_string(i) + ",a name of some length to fill pages " + std::to_string(i % 10) + "\n";
    return csv;
  }

  platform::testing::ScratchFolder scratch_;
  const std::string table_ = scratch_.file("data.vlr") + "\\!T";
};

TEST_F(ImportTool, AFullDiskCountsOnlyTheCommittedRows) {
  const std::string csv = write("rows.csv", rows(20000));
  for (const char* append : {"", "--append"}) {
    const std::string table = scratch_.file(*append ? "appended.vlr" : "streamed.vlr") + "\\!T";
    ASSERT_EQ(run({"create", table, "--from", csv}).status, 0);
    std::vector<std::string> args = {"import", table, "--from", csv};
    if (*append) args.push_back(append);
    ToolRun full = run_tool_with_file_limit(args, scratch_.path(), 600 * 1024);
    EXPECT_EQ(full.status, 1) << append;
    EXPECT_NE(full.err.find("file too large"), std::string::npos) << full.err;
    EXPECT_EQ(full.err.find("(223)"), std::string::npos) << full.err;
    ToolRun counted = run({"count", table});
    ASSERT_EQ(counted.status, 0) << counted.err;
    EXPECT_EQ(full.out, counted.out.substr(0, counted.out.size() - 1) + " records added\n") << append;
    EXPECT_NE(counted.out, "20000\n");
  }
}

TEST_F(ImportTool, TheSystemsFailuresReadInWords) {
  const std::string csv = write("rows.csv", rows(3));
  ToolRun r = run({"create", scratch_.file("no/such/folder/data") + "\\!T", "--from", csv});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no such folder"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("(3)"), std::string::npos) << r.err;
  ASSERT_EQ(run({"create", table_, "--from", csv}).status, 0);
  ToolRun again = run({"create", table_, "--from", csv});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("a table of that name exists"), std::string::npos) << again.err;
  EXPECT_EQ(again.err.find("(5)"), std::string::npos) << again.err;
}

// The commit limits move where commits fall, and so the file's bytes, but
// never its content (docs/tuning.md).
TEST_F(ImportTool, TheStreamLimitChangesBytesNotContent) {
  const std::string csv = write("rows.csv", rows(1500));
  std::string files[2], dumps[2];
  for (int i = 0; i < 2; ++i) {
    const std::string file = scratch_.file(i == 0 ? "small.vlr" : "default.vlr");
    if (i == 0) ::setenv("VLR_STREAM_PAGES", "8", 1);
    ASSERT_EQ(run({"create", file + "\\!T", "--from", csv, "--key", "name"}).status, 0);
    ToolRun imported = run({"import", file + "\\!T", "--from", csv});
    ::unsetenv("VLR_STREAM_PAGES");
    ASSERT_EQ(imported.status, 0) << imported.err;
    files[i] = vlrtool::testing::slurp(file);
    dumps[i] = run({"dump", file + "\\!T", "--key", "BY_name", "--format", "csv"}).out;
    EXPECT_EQ(run({"check", file}).status, 0);
  }
  EXPECT_NE(files[0], files[1]);
  EXPECT_EQ(dumps[0], dumps[1]);
  EXPECT_EQ(std::count(dumps[0].begin(), dumps[0].end(), '\n'), 1501);
}

}  // namespace
