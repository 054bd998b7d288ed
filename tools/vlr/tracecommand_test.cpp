// Runs vlr trace on trace files the driver wrote: one of vlr import,
// switched on through the profile, and one of a program that sets and reads
// its owner password.
#include <gtest/gtest.h>

#include "tool_testing.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "entry/driver.h"
#include "host/errorstate.h"
#include "host/traceline.h"
#include "program/declare.h"
#include "sample.h"

namespace {

using host::Op;
using vlrtool::testing::run_tool;
using vlrtool::testing::slurp;
using vlrtool::testing::ToolRun;

// Each test works in a folder of its own, with a profile that sends the trace to log_ inside it.
// The environment variable and the folder are shared state outside the object, so SetUp and
// TearDown have to mirror each other.
class TraceCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time apart. Tests within one
    // process get the same name, so the removal in TearDown is what keeps one test's log out of
    // the next one's counts.
    folder_ = (std::filesystem::temp_directory_path() / ("vlr-trace-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(folder_);
    profile_ = folder_ + "/win.ini";
    log_ = folder_ + "/vellanor.log";
    // The unnamed stream is destroyed at the end of the statement, which closes the file before
    // the library or the tool can read it.
    std::ofstream(profile_) << "[HSVELLANOR]\r\nProfile=1\r\nTraceFile=" << log_ << "\r\nDetails=2\r\n";
    ::setenv("VLR_PROFILE", profile_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("VLR_PROFILE");
    std::filesystem::remove_all(folder_);
  }

  // How many trace lines of the log name the operation.
  int lines_of(const std::string& operation) {
    // The log is read anew on each call. Lines that do not parse are passed over, and the
    // operation must match in full.
    std::istringstream in(slurp(log_));
    int count = 0;
    for (std::string text; std::getline(in, text);) {
      auto line = host::parse_trace_line(text);
      if (line && line->operation == operation) ++count;
    }
    return count;
  }

  std::string folder_, profile_, log_;
};

TEST_F(TraceCommand, ATraceOfAnImportReadsAsATable) {
  const std::string sample = folder_ + "/sample.vlr";
  ::setenv("VLR_PROFILE", "/dev/null", 1);  // the sample is made untraced
  // Start and end both happen before the profile is switched back, so the counts below hold the
  // import's operations alone, not those that built the sample.
  vlr::entry::vlr_library_start();
  ASSERT_EQ(demo::make_sample_file(sample), 0);
  vlr::entry::vlr_library_end();
  ::setenv("VLR_PROFILE", profile_.c_str(), 1);

  const std::string csv = folder_ + "/more.csv";
  // Three rows follow the heading, hence the three "add" lines expected in the log and the count
  // of 3 in the summary.
  std::ofstream(csv) << "ID,NAME,CITY,BORN\n6,Donald,Stanford,19380110\n7,Niklaus,Zurich,19340215\n"
                        "8,Frances,Boston,19320630\n";
  ToolRun imported = run_tool({"import", sample + "\\!PEOPLE", "--from", csv}, folder_);
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(lines_of("add"), 3);
  EXPECT_EQ(lines_of("open"), 1);

  ToolRun summary = run_tool({"trace", log_, "--summary"}, folder_);
  ASSERT_EQ(summary.status, 0) << summary.err;
  std::istringstream rows(summary.out);
  std::string heading;
  std::getline(rows, heading);
  EXPECT_EQ(heading.find("OPERATION"), 0u) << summary.out;
  bool found_add = false;
  for (std::string row; std::getline(rows, row);) {
    std::istringstream fields(row);
    std::string name;
    int code = 0, count = 0, errors = 0;
    // Splits on white space, so column widths do not matter: a row starting "add 1 3 0" gives code
    // 1, count 3 and no errors.
    fields >> name >> code >> count >> errors;
    if (name == "add") {
      found_add = true;
      EXPECT_EQ(code, 1);
      EXPECT_EQ(count, 3);
      EXPECT_EQ(errors, 0);
    }
  }
  // Without this flag a summary that lacks the "add" row would pass, as the checks in the loop
  // would never run.
  EXPECT_TRUE(found_add) << summary.out;
  // The leading line break ties "all" to the start of a row, so a name that merely ends in these
  // letters does not match.
  EXPECT_NE(summary.out.find("\nall "), std::string::npos) << summary.out;

  ToolRun table = run_tool({"trace", log_}, folder_);
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_NE(table.out.find("add (1)"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find(sample + "\\!PEOPLE"), std::string::npos) << table.out;
}

// The program that declared the password reads it back; the trace, the
// tool and the error state never hold it.
TEST_F(TraceCommand, TheOwnerPasswordNeverReachesATrace) {
  // Both passwords begin alike, so one search for the common part finds either.
  const std::string declared = "Sw0rdf1sh-declared", replaced = "Sw0rdf1sh-replaced";
  vlr::entry::vlr_library_start();
  {
    // The inner scope destroys the declared file before the library is ended.
    program::FileDeclaration d = demo::people_declaration(folder_ + "/secret.vlr");
    d.owner(declared);
    program::DeclaredFile file(d);
    ASSERT_EQ(file.run(Op::kCreate).error, 0);
    ASSERT_EQ(file.run(Op::kOpen, {}, {0x42}).error, 0);
    // Reading the password back in full shows that it did pass through a traced operation.
    EXPECT_EQ(file.run(Op::kFileProperty, {"29461"}, {0}).text, declared);
    EXPECT_EQ(file.run(Op::kSetProperty, {replaced, "29461"}, {0}).error, 0);
    EXPECT_EQ(file.run(Op::kFileProperty, {"29461"}, {0}).text, replaced);
    // This read is meant to fail, so that the error texts are searched after a real error.
    program::Result missing = file.run(Op::kGetByNumber, {}, {999});
    EXPECT_NE(missing.error, 0);
    for (const std::string& text : {missing.state.file_name, missing.state.file_code, missing.state.file_message}) {
      EXPECT_EQ(text.find("Sw0rdf1sh"), std::string::npos) << text;
    }
  }
  vlr::entry::vlr_library_end();

  const std::string log = slurp(log_);
  // Guards the search below, which an empty log would pass: at least two property reads must have
  // been traced.
  EXPECT_GT(lines_of("file_property"), 1);
  EXPECT_EQ(log.find("Sw0rdf1sh"), std::string::npos) << log;
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"trace", log_}, std::vector<std::string>{"trace", log_, "--summary"}}) {
    ToolRun shown = run_tool(arguments, folder_);
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.out.find("Sw0rdf1sh"), std::string::npos) << shown.out;
  }
}

TEST_F(TraceCommand, UsageAndUnreadableFiles) {
  // Wrong usage exits with 2, whether the file is left out or an option is unknown; a file that
  // cannot be read exits with 1.
  EXPECT_EQ(run_tool({"trace"}, folder_).status, 2);
  EXPECT_EQ(run_tool({"trace", log_, "--verbose"}, folder_).status, 2);
  ToolRun missing = run_tool({"trace", folder_ + "/none.log"}, folder_);
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("cannot be read"), std::string::npos);
  // Opening the stream this way replaces whatever the log held, so the note is its only line. The
  // line break in the expected text also rules out the plural "lines".
  std::ofstream(log_) << "a note a program appended\r\n";
  EXPECT_NE(run_tool({"trace", log_, "--summary"}, folder_).out.find("1 other line\n"), std::string::npos);
}

// What is no trace file stops the command with exit 1: it is never shown
// as an empty trace, and no line is read without bound.
TEST_F(TraceCommand, UnreadableInputIsNoEmptyTrace) {
  std::filesystem::create_directory(folder_ + "/folder.log");
  // 102400 characters before the first line break, well over the limit of 65536.
  std::ofstream(folder_ + "/long.log") << std::string(100 * 1024, 'x') << "\n";
  // /dev/zero yields neither a line break nor an end, so that case finishes only if the reader
  // stops at its limit.
  const struct {
    std::string path;
    const char* says;
  } cases[] = {
      {folder_ + "/folder.log", "cannot be read: Is a directory"},
      {folder_ + "/long.log", "line 1 is longer than 64 KiB"},
      {"/dev/zero", "line 1 is longer than 64 KiB"},
  };
  for (const auto& c : cases) {
    ToolRun r = run_tool({"trace", c.path}, folder_);
    EXPECT_EQ(r.status, 1) << c.path;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.path << ": " << r.err;
  }
}

}  // namespace
