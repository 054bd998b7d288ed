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

// Whichever way the rows go in, a full disk leaves the rows committed and
// keys the check accepts.
TEST_F(ImportTool, AFullDiskCountsOnlyTheCommittedRows) {
  const std::string csv = write("rows.csv", rows(20000));
  for (const char* how : {"", "--append", "--maintain-keys"}) {
    const std::string file = scratch_.file(std::string("full") + how + ".vlr");
    const std::string table = file + "\\!T";
    ASSERT_EQ(run({"create", table, "--from", csv, "--key", "id", "--key", "name"}).status, 0);
    std::vector<std::string> args = {"import", table, "--from", csv};
    if (*how) args.push_back(how);
    ToolRun full = run_tool_with_file_limit(args, scratch_.path(), 600 * 1024);
    EXPECT_EQ(full.status, 1) << how;
    EXPECT_NE(full.err.find("file too large"), std::string::npos) << full.err;
    EXPECT_EQ(full.err.find("(223)"), std::string::npos) << full.err;
    ToolRun counted = run({"count", table});
    ASSERT_EQ(counted.status, 0) << counted.err;
    EXPECT_EQ(full.out, counted.out.substr(0, counted.out.size() - 1) + " records added\n") << how;
    EXPECT_NE(counted.out, "20000\n");
    ToolRun checked = run({"check", file});
    EXPECT_EQ(checked.status, 0) << how << checked.out;
  }
}

// The CSV of a table with a key without duplicates and a text key that
// has them: every row, or a header and the rows from..to.
std::string keyed_rows(int from, int to, bool header = true) {
  std::string csv = header ? "id,name,city,amount\n" : "";
  for (int i = from; i <= to; ++i) {
    const int id = (i * 7919) % 100003;  // not in record order
    csv += std::to_string(id) + ",name " + std::to_string(i % 97) + "," + (i % 2 ? "Oslo" : "Lima") + "," +
           std::to_string(i % 1000) + ".5\n";
  }
  return csv;
}

// Appended and built, or maintained row by row: the same rows give the same
// table, in every order, and both pass the check. Into an empty table, and
// from 256 KiB of CSV on, the import appends by itself.
TEST_F(ImportTool, BothWaysInGiveTheSameTable) {
  const std::string first = write("first.csv", keyed_rows(1, 3000));
  const std::string big = write("big.csv", keyed_rows(3001, 20000));
  std::string dumps[3][3];
  const char* ways[] = {"", "--append", "--maintain-keys"};
  for (int w = 0; w < 3; ++w) {
    const std::string file = scratch_.file(std::string("way") + std::to_string(w) + ".vlr");
    const std::string table = file + "\\!T";
    ASSERT_EQ(run({"create", table, "--from", first, "--key", "id", "--key", "name"}).status, 0);
    for (const std::string& csv : {first, big}) {
      std::vector<std::string> args = {"import", table, "--from", csv};
      if (*ways[w]) args.push_back(ways[w]);
      ToolRun imported = run(args);
      ASSERT_EQ(imported.status, 0) << ways[w] << imported.err;
      // --append also tells each key's entries.
      EXPECT_EQ(imported.out.rfind(csv == first ? "3000 records added\n" : "17000 records added\n", 0), 0u)
          << ways[w] << imported.out;
    }
    dumps[w][0] = run({"dump", table, "--format", "csv"}).out;
    dumps[w][1] = run({"dump", table, "--key", "BY_id", "--format", "csv"}).out;
    dumps[w][2] = run({"dump", table, "--key", "BY_name", "--format", "csv"}).out;
    ToolRun checked = run({"check", file});
    EXPECT_EQ(checked.status, 0) << ways[w] << checked.out;
  }
  EXPECT_EQ(std::count(dumps[0][1].begin(), dumps[0][1].end(), '\n'), 20001);
  for (int w = 1; w < 3; ++w) {
    for (int order = 0; order < 3; ++order) EXPECT_EQ(dumps[w][order], dumps[0][order]) << ways[w] << order;
  }
}

// A duplicate in a key without duplicates is refused and named by its line
// either way. Maintained (a small file into a table with records), the
// import stops there; appended (into an empty table), every other row is
// in, the key leaves the duplicate out and stays marked from it, and the
// check accepts the file.
TEST_F(ImportTool, ADuplicateIsNamedByItsLineEitherWay) {
  const std::string seed = write("seed.csv", "id,name\n100,seed\n");
  const std::string csv = write("dup.csv", "id,name\n1,a\n2,b\n1,c\n3,d\n");
  for (bool empty : {true, false}) {
    const std::string file = scratch_.file(empty ? "empty.vlr" : "seeded.vlr");
    const std::string table = file + "\\!T";
    ASSERT_EQ(run({"create", table, "--from", seed, "--key", "id"}).status, 0);
    if (!empty) {
      ASSERT_EQ(run({"import", table, "--from", seed}).status, 0);
    }
    ToolRun imported = run({"import", table, "--from", csv});
    EXPECT_EQ(imported.status, 1);
    EXPECT_NE(imported.err.find(empty ? "record 4 (line 4 of " + csv + ") has the value of an earlier record"
                                      : csv + " line 4: "),
              std::string::npos)
        << imported.err;
    EXPECT_EQ(imported.out, empty ? "4 records added\n" : "2 records added\n");
    EXPECT_EQ(run({"count", table}).out, empty ? "4\n" : "3\n");
    EXPECT_EQ(run({"dump", table, "--key", "BY_id", "--format", "csv"}).out,
              empty ? "record,id,name\n2,1,a\n3,2,b\n5,3,d\n"
                    : "record,id,name\n3,1,a\n4,2,b\n2,100,seed\n");
    ToolRun checked = run({"check", file});
    EXPECT_EQ(checked.status, 0) << checked.out;
  }
  ToolRun both = run({"import", table_, "--from", csv, "--append", "--maintain-keys"});
  EXPECT_EQ(both.status, 2);
}

// A line that cannot be read stops either way with the rows before it
// committed and the keys complete.
TEST_F(ImportTool, ABadLineLeavesTheRowsBeforeItAndCompleteKeys) {
  const std::string csv = write("bad.csv", keyed_rows(1, 500) + "7,\"open\n");
  for (const char* how : {"--append", "--maintain-keys"}) {
    const std::string file = scratch_.file(std::string("bad") + how + ".vlr");
    ASSERT_EQ(run({"create", file + "\\!T", "--from", write("head.csv", keyed_rows(1, 500)), "--key", "id",
                   "--key", "name"})
                  .status,
              0);
    ToolRun imported = run({"import", file + "\\!T", "--from", csv, how});
    EXPECT_EQ(imported.status, 1) << how;
    EXPECT_NE(imported.err.find("line 502"), std::string::npos) << imported.err;
    EXPECT_EQ(run({"count", file + "\\!T"}).out, "500\n") << how;
    const std::string by_name = run({"dump", file + "\\!T", "--key", "BY_name", "--format", "csv"}).out;
    EXPECT_EQ(std::count(by_name.begin(), by_name.end(), '\n'), 501) << how;
    EXPECT_EQ(run({"check", file}).status, 0) << how;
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
    ToolRun imported = run({"import", file + "\\!T", "--from", csv, "--maintain-keys"});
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
