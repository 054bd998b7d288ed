#include "pagefile/accessguard.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "pagefile/pagefile.h"
#include "platform/scratch_folder_testing.h"

namespace vlr::pagefile {
namespace {

using platform::testing::ScratchFolder;

constexpr unsigned kSharedReadWrite = kOpenDirect | 0x02;

// A new file's root is a change of its own.
void change(PageFile& file) { file.mark_changed(*file.root_page()); }

std::int32_t counter_on_disk(PageFile& file) {
  FileHeader header;
  file.os_file().read_exact(0, header.bytes(), kFileHeaderSize);
  return header.change_counter();
}

class AccessGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(open_page_file(file, folder.file("a.vlr").c_str(), kSharedReadWrite, nullptr), 0);
    ASSERT_EQ(end_access(file), 0);
    UpdateGuard update(file);
    change(file);
    ASSERT_EQ(update.end(), 0);
  }
  void TearDown() override { close_page_file(file); }

  ScratchFolder folder;
  PageFile file;
};

// The reader slot of a shared file is held for exactly the guard's scope: a
// commit, which needs every slot, could not start inside it.
TEST_F(AccessGuardTest, HoldsTheOperationsLockForItsScope) {
  PageFile other;
  ASSERT_EQ(open_page_file(other, folder.file("a.vlr").c_str(), kSharedReadWrite, nullptr), 0);
  ASSERT_EQ(end_access(other), 0);
  {
    const AccessGuard access(file);
    ASSERT_TRUE(access.granted());
    EXPECT_TRUE(file.sharing().current);
    EXPECT_TRUE(other.os_file().lock(0, kLockAllReaderSlots, false).failed());
  }
  EXPECT_FALSE(file.sharing().current);
  EXPECT_TRUE(other.os_file().lock(0, kLockAllReaderSlots, false).ok());
  other.os_file().unlock(0, kLockAllReaderSlots);
  close_page_file(other);
}

// Ending an update commits; leaving it through an exception forgets the
// changes and returns to read mode, writing nothing.
TEST_F(AccessGuardTest, AnUpdateLeftByAnExceptionCommitsNothing) {
  const std::int32_t before = counter_on_disk(file);
  try {
    UpdateGuard update(file);
    change(file);
    ASSERT_TRUE(file.sharing().changed);
    throw std::runtime_error("stop");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(file.sharing().changed);
  EXPECT_TRUE(file.sharing().read_mode);
  EXPECT_FALSE(file.sharing().current);
  EXPECT_EQ(counter_on_disk(file), before);
  {
    UpdateGuard update(file);
    change(file);
  }
  EXPECT_FALSE(file.sharing().changed);
  EXPECT_EQ(counter_on_disk(file), before + 2);  // the commit and its journal reset
}

}  // namespace
}  // namespace vlr::pagefile
