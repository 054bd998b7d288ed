#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/scratch_folder_testing.h"
#include "platform/tempfile.h"
#include "platform/win32.h"

namespace platform {
namespace {

using testing::read_whole_file;
using testing::ScratchFolder;

TEST(OldStyleFiles, CreateWriteSeekReadClose) {
  ScratchFolder folder;
  std::string path = folder.file("sort.tmp");
  HFILE file = _lcreat(path.c_str(), 0);
  ASSERT_NE(file, HFILE_ERROR);
  EXPECT_EQ(_lwrite(file, "hello world", 11), 11u);
  EXPECT_EQ(_llseek(file, 6, FILE_BEGIN), 6);
  char buffer[16] = {};
  // Position 6 of an 11-byte file leaves 5 bytes, so asking for 16 gives a short count rather than
  // an error.
  EXPECT_EQ(_lread(file, buffer, sizeof buffer), 5u);
  EXPECT_EQ(std::string(buffer, 5), "world");
  // The end is 11, and 11 - 5 = 6; the next call moves by 0 and so just reports the position.
  EXPECT_EQ(_llseek(file, -5, FILE_END), 6);
  EXPECT_EQ(_llseek(file, 0, FILE_CURRENT), 6);
  EXPECT_EQ(_llseek(file, -7, FILE_BEGIN), HFILE_ERROR);
  EXPECT_EQ(_lclose(file), 0);
  // The first close took the entry out of the handle table, so the same number now names nothing.
  EXPECT_EQ(_lclose(file), HFILE_ERROR);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  // _lcreat empties an existing file; _lopen finds it again.
  file = _lopen(path.c_str(), 0);
  ASSERT_NE(file, HFILE_ERROR);
  // Mode 0 grants GENERIC_READ alone, so the write is refused.
  EXPECT_EQ(_lwrite(file, "x", 1), static_cast<UINT>(HFILE_ERROR));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(_lclose(file), 0);
  file = _lcreat(path.c_str(), 0);
  EXPECT_EQ(_llseek(file, 0, FILE_END), 0);
  EXPECT_EQ(_lclose(file), 0);
  EXPECT_EQ(_lopen(folder.file("missing").c_str(), 2), HFILE_ERROR);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// An open succeeds only if each handle's access is allowed by the other's sharing. With 0x20
// first, only reading is shared, so 0x40 (read) gets in and 0x41 (write) does not.
TEST(OldStyleFiles, OpenModesCarryTheirSharing) {
  ScratchFolder folder;
  std::string path = folder.file("shared");
  ASSERT_EQ(_lclose(_lcreat(path.c_str(), 0)), 0);
  struct Case {
    int first_mode, second_mode;
    bool second_opens;
  };
  const Case cases[] = {
      {0x12, 0x40, false},  // exclusive read-write, then deny-none read
      {0x20, 0x40, true},   // deny-write read, then read
      {0x20, 0x41, false},  // deny-write read, then write
      {0x30, 0x40, false},  // deny-read, then read
      {0x42, 0x02, true},   // deny-none both, then compatibility mode
  };
  for (const Case& c : cases) {
    HFILE first = _lopen(path.c_str(), c.first_mode);
    ASSERT_NE(first, HFILE_ERROR);
    HFILE second = _lopen(path.c_str(), c.second_mode);
    EXPECT_EQ(second != HFILE_ERROR, c.second_opens) << c.first_mode << " " << c.second_mode;
    if (second == HFILE_ERROR) {
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    } else {
      // Both handles are closed before the next case, since one left open would affect its result.
      _lclose(second);
    }
    _lclose(first);
  }
}

// A temporary file has no name in the folder at any time, so a process that
// dies leaves nothing there; its bytes are the user's alone and go with the
// last handle.
TEST(TemporaryFiles, AreNewPrivateAndLeaveNoName) {
  ScratchFolder folder;
  std::string saved = getenv("TMPDIR") ? getenv("TMPDIR") : "";
  bool had = getenv("TMPDIR") != nullptr;
  setenv("TMPDIR", folder.path().c_str(), 1);
  std::set<ino_t> files;
  std::vector<HFILE> handles;
  for (int i = 0; i < 20; ++i) {
    HFILE file = create_temporary_file();
    ASSERT_NE(file, HFILE_ERROR);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    EXPECT_EQ(_lwrite(file, "abc", 3), 3u);
    EXPECT_EQ(_llseek(file, 0, FILE_BEGIN), 0);
    char back[3];
    EXPECT_EQ(_lread(file, back, 3), 3u);
    const std::string path = open_file_path(file);
    EXPECT_EQ(read_whole_file(path), "abc");
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_nlink, 0u);
    files.insert(info.st_ino);
    handles.push_back(file);
  }
  EXPECT_EQ(files.size(), 20u);  // each a file of its own
  for (HFILE file : handles) {
    EXPECT_EQ(_lclose(file), 0);
    EXPECT_TRUE(open_file_path(file).empty());
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
  if (had) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

}  // namespace
}  // namespace platform
