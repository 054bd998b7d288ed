// Every command reads a name by the same rule: ".VLR" completes a name
// without an extension, "\!" parts the table from its file, and a data file
// lives only in a regular file.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/scratch_folder_testing.h"
#include "tool_testing.h"

namespace {

using vlrtool::testing::run_tool;
using vlrtool::testing::ToolRun;

// Gives each test a folder holding a two-row CSV, two named pipes and a directory. One pipe
// already ends in .VLR and the other has no extension, so a test can reach a pipe both by the name
// as written and by the completed name.
class NameRule : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::write_whole_file(csv_, "id,name\n1,one\n2,two\n");
    ASSERT_EQ(::mkfifo(file("pipe").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(file("queue.VLR").c_str(), 0600), 0);
    std::filesystem::create_directory(file("dir"));
  }
  ToolRun run(std::vector<std::string> args) { return run_tool(std::move(args), scratch_.path()); }
  std::string file(const std::string& name) const { return scratch_.file(name); }

  platform::testing::ScratchFolder scratch_;
  // Built from scratch_, so it must stay declared after it: members are initialized in the order
  // of their declaration.
  const std::string csv_ = scratch_.file("rows.csv");
};

TEST_F(NameRule, EveryCommandCompletesTheNameAlike) {
  ToolRun made = run({"create", file("data") + "\\!T", "--from", csv_});
  ASSERT_EQ(made.status, 0) << made.err;
  // The count of 2 expected below shows that create takes only the table's shape from the CSV. Had
  // it loaded the rows too, this import would make them 4 or fail.
  ASSERT_EQ(run({"import", file("data") + "\\!T", "--from", csv_}).status, 0);
  EXPECT_TRUE(std::filesystem::is_regular_file(file("data.VLR")));
  for (const char* command : {"info", "check", "records", "tables"}) {
    ToolRun r = run({command, file("data")});
    EXPECT_EQ(r.status, 0) << command << ": " << r.err;
  }
  EXPECT_NE(run({"info", file("data")}).out.find("file: " + file("data.VLR")), std::string::npos);
  for (const char* command : {"count", "dump", "schema"}) {
    ToolRun r = run({command, file("data") + "\\!T"});
    EXPECT_EQ(r.status, 0) << command << ": " << r.err;
  }
  EXPECT_EQ(run({"count", file("data") + "\\!T"}).out, "2\n");
  // Both operands are given without an extension: the source has to resolve to data.VLR, and the
  // new file has to appear as copy.VLR.
  ToolRun recovered = run({"recover", file("data"), file("copy")});
  EXPECT_EQ(recovered.status, 0) << recovered.err;
  EXPECT_TRUE(std::filesystem::is_regular_file(file("copy.VLR")));
  // A table name forgotten: the file alone names the table UNNAMED.
  ToolRun unnamed = run({"count", file("data")});
  EXPECT_EQ(unnamed.status, 1);
  EXPECT_NE(unnamed.err.find("no table UNNAMED (a table follows its file after \"\\!\": FILE\\!TABLE; vlr tables FILE"),
            std::string::npos)
      << unnamed.err;
}

TEST_F(NameRule, NamesThatAreNoDataFileAreRefusedInWords) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  // An ordinary blocking open of a pipe waits for its other end, so a command that opened one
  // before looking at its kind could hang here instead of failing. The status tells the cases
  // apart: 1 where the named file cannot serve, 2 where create is given a folder or info is given
  // a table. Every case needs at least two arguments, since the messages below print args[1].
  const Case cases[] = {
      {{"info", file("queue.VLR")}, 1, "not a regular file"},
      {{"check", file("queue.VLR")}, 1, "not a regular file"},
      {{"records", file("queue.VLR")}, 1, "not a regular file"},
      {{"tables", file("queue")}, 1, "not a regular file"},
      {{"count", file("queue") + "\\!T"}, 1, "not a regular file"},
      {{"dump", file("queue.VLR") + "\\!T"}, 1, "not a regular file"},
      {{"import", file("queue.VLR") + "\\!T", "--from", csv_}, 1, "not a regular file"},
      {{"create", file("queue") + "\\!T", "--from", csv_}, 1, "not a regular file"},
      // The name as written is a pipe: never a data file beside it.
      {{"create", file("pipe") + "\\!T", "--from", csv_}, 1, "pipe is not a regular file"},
      {{"create", file("dir") + "\\!T", "--from", csv_}, 2, "dir is a folder"},
      {{"info", file("dir")}, 1, "dir is a folder"},
      {{"check", file("missing")}, 1, "no such file"},
      {{"count", file("missing.vlr") + "!T"}, 1, "FILE\\!TABLE"},
      {{"info", file("data") + "\\!T"}, 2, "give the data file alone"},
      {{"recover", file("queue"), file("new")}, 1, "not a regular file"},
      {{"recover", file("missing"), file("new")}, 1, "no such file"},
  };
  for (const Case& c : cases) {
    ToolRun r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args[1] << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args[0] << " " << c.args[1] << ": " << r.err;
  }
  // A refused create must leave nothing behind. The second name is what would appear if the
  // backslash were taken as a folder separator and "!T" completed as a file name.
  EXPECT_FALSE(std::filesystem::exists(file("pipe.VLR")));
  EXPECT_FALSE(std::filesystem::exists(file("dir/!T.VLR")));
}

}  // namespace
