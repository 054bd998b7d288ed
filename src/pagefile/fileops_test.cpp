#include "pagefile/fileops.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "pagefile/corruption_testing.h"
#include "pagefile/pagefile.h"
#include "platform/scratch_folder_testing.h"
#include "pagefile/sharing.h"

namespace vlr::pagefile {
namespace {

using platform::testing::ScratchFolder;
using platform::testing::write_whole_file;

constexpr unsigned kDirectReadWriteShared = kOpenDirect | 0x02;

// A valid header whose regions are all empty (logical end 512), followed by
// junk beyond the logical end.
std::string header_and_tail(std::size_t tail) {
  FileHeader header;
  header.set_signature();
  header.set_change_counter(3);
  // The last issued number, so the first one a test draws is 0x11.
  header.set_number(0x00000010);
  std::string bytes(reinterpret_cast<const char*>(header.bytes()), kFileHeaderSize);
  return bytes + std::string(tail, 'j');
}

class FileOpsTest : public ::testing::Test {
 protected:
  void open(const std::string& content) {
    write_whole_file(path, content);
    ASSERT_EQ(open_page_file(file, path.c_str(), kDirectReadWriteShared, nullptr), 0);
  }
  // Declared before path, whose initializer calls it. Members are destroyed in reverse order, so
  // file goes before the folder does.
  ScratchFolder folder;
  std::string path = folder.file("data.vlr");
  PageFile file;
};

TEST_F(FileOpsTest, NumbersComeFromOneSequenceOnlyWhileUpdating) {
  open(header_and_tail(0));
  end_access(file);
  EXPECT_EQ(corruption_number([&] { static_cast<void>(issue_number(file)); }), 1163);
  begin_update(file);
  std::uint32_t record = 0, table = 0;
  EXPECT_EQ(corruption_number([&] { record = issue_number(file); }), 0);
  EXPECT_EQ(corruption_number([&] { table = issue_number(file); }), 0);
  EXPECT_EQ(record, 0x11u);
  EXPECT_EQ(table, 0x12u) << "a table made after a record gets the next number";
  EXPECT_TRUE(file.sharing().changed);

  // Leaves exactly one number to issue: 0xFDFFFFFF is given out, and the next request is refused
  // with the counter left where it was.
  set_number(file, 0xFDFFFFFE);
  EXPECT_EQ(issue_number(file), 0xFDFFFFFFu);
  EXPECT_EQ(corruption_number([&] { static_cast<void>(issue_number(file)); }), 1173);
  EXPECT_EQ(file.header().number(), 0xFDFFFFFFu);
  abandon(file);
}

TEST_F(FileOpsTest, TruncateCutsAtTheLogicalEndUnlessInAGroup) {
  open(header_and_tail(4096));
  EXPECT_EQ(file_length(file), 512u + 4096u);
  // Membership makes the call return before any cut, so all 4608 bytes stay; once it is cleared,
  // the same call leaves 512.
  file.sharing().group_member = true;
  truncate_to_end(file);
  EXPECT_EQ(file_length(file), 512u + 4096u);
  file.sharing().group_member = false;
  truncate_to_end(file);
  EXPECT_EQ(file_length(file), 512u);
  EXPECT_EQ(std::filesystem::file_size(path), 512u);
  end_access(file);
}

TEST_F(FileOpsTest, DeleteForgetsChangesAndRemovesTheFile) {
  open(header_and_tail(0));
  file.set_changed();
  EXPECT_EQ(delete_file(file), 0);
  EXPECT_FALSE(file.sharing().changed);
  EXPECT_FALSE(std::filesystem::exists(path));
  // Deleting closes the handle, and a closed file answers length 0.
  EXPECT_EQ(file_length(file), 0u);
}

}  // namespace
}  // namespace vlr::pagefile
