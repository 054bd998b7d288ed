// Tracing through the entry: the profile read when the driver state is
// attached, the trace properties, and the lines the host's service writes.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "entry/entry_testing.h"
#include "host/traceline.h"
#include "platform/scratch_folder_testing.h"
#include "program/declare.h"

using host::Op;

namespace vlr::entry {
namespace {

using program::DeclaredFile;
using platform::testing::read_whole_file;

constexpr std::uint8_t kOptionNeedsAllowDetails = 0x02;  // the driver's option bit 0

class Tracing : public testing::DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    profile_ = folder_.file("win.ini");
    trace_ = folder_.file("trace.log");
    ::setenv("VLR_PROFILE", profile_.c_str(), 1);
  }

  void write_profile(const std::string& keys) {
    std::ofstream(profile_) << "[HSVELLANOR]\r\n" << keys;
  }

  std::vector<host::TraceLine> traced() {
    std::vector<host::TraceLine> lines;
    std::istringstream in(read_whole_file(trace_));
    for (std::string line; std::getline(in, line);) {
      if (auto parsed = host::parse_trace_line(line)) lines.push_back(*parsed);
    }
    return lines;
  }

  platform::testing::ScratchFolder folder_;
  std::string profile_, trace_;
};

TEST_F(Tracing, TheProfileSwitchesTracingAtAttach) {
  struct Case {
    std::string keys;
    std::uint8_t option_bits;
    const char* options;
    int tracing;
    int level;
    const char* trace_file;
  };
  const Case cases[] = {
      {"Profile=256\r\n", 0, "", 0, 0, nullptr},
      {"Profile=1\r\n", 0, "", 1, 0, "VELLANOR.LOG"},
      {"Profile=1\r\nTraceFile=\r\nDetails=258\r\n", 0, "", 1, 2, "VELLANOR.LOG"},
      {"Profile=1\r\nTraceFile=C:\\LOGS\\X.LOG\r\nDetails=2\r\n", kOptionNeedsAllowDetails, "/FULLBUILD=on", 1,
       0, "C:\\LOGS\\X.LOG"},
      {"Profile=3\r\nDetails=2\r\n", kOptionNeedsAllowDetails, "/FULLBUILD=on /allowDetails", 3, 2,
       "VELLANOR.LOG"},
  };
  for (const Case& c : cases) {
    write_profile(c.keys);
    program::FileDeclaration d = testing::small_declaration(folder_.file("t.vlr"));
    d.option_bits(c.option_bits).driver_options(c.options);
    DeclaredFile file(d);
    file.fcb()->run_time_bits = kRunTimeNoTrace;  // the settings only: no trace file is written
    file.run(Op::kNoOp);
    EXPECT_EQ(+file.table()->tracing, c.tracing) << c.keys;
    EXPECT_EQ(+file.table()->trace_level, c.level) << c.keys;
    if (c.trace_file == nullptr) {
      EXPECT_EQ(+file.table()->trace_file_name, nullptr);
    } else {
      EXPECT_STREQ(file.table()->trace_file_name, c.trace_file);
    }
  }
}

// The profile counts for driver state attached after the change: a file
// that is detached and attached again reads it again.
TEST_F(Tracing, TheProfileIsReadOncePerAttach) {
  write_profile("Profile=1\r\nTraceFile=" + trace_ + "\r\n");
  DeclaredFile file(testing::small_declaration(folder_.file("t.vlr")));
  file.run(Op::kNoOp);
  write_profile("Profile=0\r\n");
  file.run(Op::kNoOp);
  EXPECT_EQ(+file.table()->tracing, 1);
  file.run(Op::kDetach, {}, {0});
  file.run(Op::kNoOp);
  EXPECT_EQ(+file.table()->tracing, 0);
  // The two no_op calls and the detach, each once.
  std::vector<host::TraceLine> lines = traced();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].operation, "no_op");
  EXPECT_EQ(lines[0].code, 56);
  EXPECT_EQ(lines[0].file, folder_.file("t.vlr"));
  EXPECT_EQ(lines[2].operation, "detach");
}

TEST_F(Tracing, TheHostCanLeaveOperationsOut) {
  write_profile("Profile=1\r\nTraceFile=" + trace_ + "\r\n");
  DeclaredFile file(testing::small_declaration(folder_.file("t.vlr")));
  file.fcb()->run_time_bits = kRunTimeNoTrace;
  file.run(Op::kNoOp);
  file.run(Op::kName);
  EXPECT_EQ(+file.table()->tracing, 1);
  file.fcb()->run_time_bits = 0;
  file.run(Op::kName);
  std::vector<host::TraceLine> lines = traced();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].operation, "name");
}

// Switching tracing on in an operation reports that operation, timed from
// the moment it was switched on.
TEST_F(Tracing, PropertiesNameTheTraceFileAndAppendToIt) {
  DeclaredFile file(testing::small_declaration(folder_.file("t.vlr")));
  EXPECT_EQ(file.run(Op::kSetProperty, {"before", "29442"}, {0}).error, 0);  // not tracing: nothing
  EXPECT_EQ(file.run(Op::kSetProperty, {trace_, "29443"}, {0}).error, 0);
  EXPECT_EQ(file.run(Op::kFileProperty, {"29443"}, {0}).text, trace_);
  EXPECT_EQ(file.run(Op::kSetProperty, {"a note", "29442"}, {0}).error, 0);
  EXPECT_EQ(file.run(Op::kSetProperty, {"", "29443"}, {0}).error, 0);
  EXPECT_EQ(file.run(Op::kFileProperty, {"29443"}, {0}).text, "");
  EXPECT_EQ(+file.table()->trace_file, 0);
  file.run(Op::kNoOp);  // not traced

  const std::string text = read_whole_file(trace_);
  EXPECT_EQ(text.find("before"), std::string::npos);
  EXPECT_NE(text.find("\r\na note\r\n"), std::string::npos) << text;
  // The calls from the one that switched tracing on to the one before the
  // one that switched it off.
  std::vector<host::TraceLine> lines = traced();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].operation, "set_property");
  EXPECT_EQ(lines[0].ticks, 0);
  EXPECT_EQ(lines[1].code, 72);
  EXPECT_EQ(lines[2].code, 71);
}

// Tracing never changes what an operation answers: a trace file that cannot
// be opened loses its lines and nothing else.
TEST_F(Tracing, AnUnwritableTraceFileLeavesResultsAlone) {
  write_profile("Profile=1\r\nTraceFile=" + folder_.path() + "\r\n");  // a folder
  DeclaredFile file(testing::small_declaration(folder_.file("t.vlr")));
  program::Result name = file.run(Op::kName);
  EXPECT_EQ(name.error, 0);
  EXPECT_EQ(name.text, folder_.file("t.vlr"));
  EXPECT_EQ(file.run(Op::kOpen, {}, {0x42}).error, 2);  // the table's own answer
  EXPECT_EQ(+file.table()->trace_file, 0);
}

}  // namespace
}  // namespace vlr::entry
