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

// A real CSV may hold characters Windows-1252 lacks: create and import name
// each with where it lies, and --unmappable replace takes them as "?".
TEST_F(ImportTool, CharactersTheTableLacksAreNamedOrReplaced) {
  const std::string csv = write("vendors.csv",
                                "Assignment,Organization Name\n"
                                "0050C2,Caf\xC3\xA9 Oy\n"
                                "00A0C6,Pozna\xC5\x84 Sp. z o.o.\n"
                                "00B0D0,Gy\xC5\x91r Kft\n"
                                "00C0E0,Szczecin \xC5\x84\n");
  ToolRun refused = run({"create", table_, "--from", csv});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "vlr create: " + csv + ": characters not in a table's character set (Windows-1252):\n"
            "  \"\xC5\x84\" (U+0144), first at line 3, column Organization Name, character 6\n"
            "  \"\xC5\x91\" (U+0151), first at line 4, column Organization Name, character 3\n"
            "--unmappable replace writes \"?\" in its place\n");
  ToolRun made = run({"create", table_, "--from", csv, "--unmappable", "replace"});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_NE(made.err.find("3 characters not in the table's character set will be \"?\" when imported with "
                          "--unmappable replace; the first is \"\xC5\x84\" (U+0144) at line 3, column Organization Name, "
                          "character 6"),
            std::string::npos)
      << made.err;
  ToolRun stopped = run({"import", table_, "--from", csv});
  EXPECT_EQ(stopped.status, 1);
  EXPECT_NE(stopped.err.find("line 3, column Organization Name: \"\xC5\x84\" (U+0144) at character 6 is not in the "
                             "table's character set (Windows-1252); --unmappable replace writes \"?\" in its place"),
            std::string::npos)
      << stopped.err;
  ToolRun imported = run({"import", table_, "--from", csv, "--unmappable=replace"});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(imported.out, "4 records added\n");  // after the one row the stopped import added
  EXPECT_NE(imported.err.find("3 characters not in the table's character set became \"?\"; the first was "
                              "\"\xC5\x84\" (U+0144), character 6 at line 3, column Organization Name"),
            std::string::npos)
      << imported.err;
  const std::string dumped = run({"dump", table_, "--format", "csv"}).out;
  EXPECT_NE(dumped.find(",00A0C6,Pozna? Sp. z o.o.\n"), std::string::npos) << dumped;
  EXPECT_NE(dumped.find(",00B0D0,Gy?r Kft\n"), std::string::npos) << dumped;
  EXPECT_NE(dumped.find(",0050C2,Caf\xC3\xA9 Oy\n"), std::string::npos) << dumped;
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
