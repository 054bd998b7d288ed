// The host's tracing service and the file services beneath it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "host/bracket.h"
#include "host/osfiles.h"
#include "host/traceline.h"
#include "platform/scratch_folder_testing.h"

namespace host {
namespace {

using platform::testing::read_whole_file;
using platform::testing::write_whole_file;

// Splits at '\n' only, so each line of a trace file keeps its '\r'; parse_trace_line strips it.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class TraceWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = folder_.file("trace.log");
    table_.file_name = file_name_;
    table_.trace_file_name = name_.data();
  }
  void TearDown() override {
    // The service leaves the handle open in the table, so the fixture has to close it.
    if (table_.trace_file != 0) __OsCloseFile(table_.trace_file);
  }

  platform::testing::ScratchFolder folder_;
  std::string name_;
  char file_name_[16] = "C:\\X\\DB.VLR";
  char key_name_[8] = "BY_ID";
  host::OpenTable table_{};
};

TEST_F(TraceWriter, AppendsOneLinePerOperationAndKeepsTheFileOpen) {
  write_whole_file(name_, "earlier text\r\n");
  host::KeyDescriptor key{};
  key.name = key_name_;
  _drv_TraceOp(&table_, &key, "VELLANOR", 45, 0, 7);
  const std::intptr_t handle = table_.trace_file;
  EXPECT_NE(handle, 0);
  table_.trace_level = 2;
  _drv_TraceOp(&table_, nullptr, "VELLANOR", 24, 33, 0);
  EXPECT_EQ(+table_.trace_file, handle);

  const std::vector<std::string> lines = lines_of(read_whole_file(name_));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "earlier text\r");
  std::optional<TraceLine> first = parse_trace_line(lines[1]);
  ASSERT_TRUE(first.has_value()) << lines[1];
  EXPECT_EQ(first->file, "C:\\X\\DB.VLR");
  EXPECT_EQ(first->operation, "set_key_at_value");
  EXPECT_EQ(first->key, "BY_ID");
  EXPECT_EQ(first->ticks, 7);
  EXPECT_FALSE(first->state_word.has_value());
  std::optional<TraceLine> second = parse_trace_line(lines[2]);
  ASSERT_TRUE(second.has_value()) << lines[2];
  EXPECT_EQ(second->error, 33);
  EXPECT_EQ(second->meaning, "no current or further record");
  EXPECT_TRUE(second->state_word.has_value());
  EXPECT_TRUE(second->thread.has_value());
}

// A trace file that cannot be had loses its lines and nothing else.
TEST_F(TraceWriter, ATraceFileThatCannotBeOpenedIsPassedOver) {
  std::string folder = folder_.path();
  table_.trace_file_name = folder.data();  // a folder is no file
  _drv_TraceOp(&table_, nullptr, "VELLANOR", 24, 0, 0);
  // The handle stays 0 after a failure, so the next report tries again, here with the next name.
  EXPECT_EQ(+table_.trace_file, 0);
  std::string missing = folder_.file("no/such/folder/trace.log");
  table_.trace_file_name = missing.data();
  _drv_TraceOp(&table_, nullptr, "VELLANOR", 24, 0, 0);
  EXPECT_EQ(+table_.trace_file, 0);
  table_.trace_file_name = name_.data();
  // A nonzero handle is used as it is, without opening the valid name set above. The write fails
  // and the trace file stays empty or absent.
  table_.trace_file = 12345;  // a handle that names no open file
  _drv_TraceOp(&table_, nullptr, "VELLANOR", 24, 0, 0);
  EXPECT_FALSE(platform::testing::read_whole_file(name_).size() > 0);
  // Keeps TearDown from closing a handle that was never opened.
  table_.trace_file = 0;
}

// Only plain files are written: a pipe nobody reads would hold every traced
// operation, and a device is not the host's to write.
TEST_F(TraceWriter, DevicesAndPipesAreRefused) {
  const std::string fifo = folder_.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  OsHandle file = 0;
  // Both calls must refuse, because the service tries to create the file when opening fails. Each
  // returns 5 and leaves the handle at 0.
  for (const std::string& name : {fifo, std::string("/dev/null")}) {
    EXPECT_EQ(__OsOpenFile(name.c_str(), kOsReadWrite, &file), 5) << name;
    EXPECT_EQ(__OsCreateFile(name.c_str(), 0, &file), 5) << name;
    EXPECT_EQ(file, 0);
  }
  table_.trace_file_name = const_cast<char*>(fifo.c_str());
  _drv_TraceOp(&table_, nullptr, "VELLANOR", 24, 0, 0);
  EXPECT_EQ(+table_.trace_file, 0);
}

// Runs the file services by themselves: opening a missing file fails, creating makes it, and
// creating it again opens it with its content kept.
TEST(OsFiles, CreateNeverEmptiesAFile) {
  platform::testing::ScratchFolder folder;
  const std::string name = folder.file("kept.txt");
  OsHandle file = 0;
  EXPECT_NE(__OsOpenFile(name.c_str(), kOsReadWrite, &file), 0);
  EXPECT_EQ(file, 0);
  ASSERT_EQ(__OsCreateFile(name.c_str(), 0, &file), 0);
  EXPECT_EQ(__OsWriteFile(file, "abc", 3), 0);
  EXPECT_EQ(__OsCloseFile(file), 0);
  // The second create meets a file of 3 bytes; the length and the end position below must both
  // still be 3.
  ASSERT_EQ(__OsCreateFile(name.c_str(), 0, &file), 0);
  std::int64_t length = 0, position = -1;
  EXPECT_EQ(__OsGetFileLen(file, &length), 0);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(__OsSeekFile(file, 0, kOsFromEnd, &position), 0);
  EXPECT_EQ(position, 3);
  // Two bytes added at position 3 leave the position at 5.
  EXPECT_EQ(append_to_file(file, "de", 2), 0);
  EXPECT_EQ(__OsGetFilePos(file, &position), 0);
  EXPECT_EQ(position, 5);
  EXPECT_EQ(__OsCloseFile(file), 0);
  // The first close ended the handle, so closing it again must report an error.
  EXPECT_NE(__OsCloseFile(file), 0);
  EXPECT_EQ(read_whole_file(name), "abcde");
}

}  // namespace
}  // namespace host
