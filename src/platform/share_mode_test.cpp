#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/scratch_folder_testing.h"
#include "platform/win32.h"

namespace platform {
namespace {

using testing::read_whole_file;
using testing::run_in_child;
using testing::ScratchFolder;

constexpr DWORD R = GENERIC_READ;
constexpr DWORD W = GENERIC_WRITE;
constexpr DWORD RW = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD SR = FILE_SHARE_READ;
constexpr DWORD SW = FILE_SHARE_WRITE;
constexpr DWORD SRW = FILE_SHARE_READ | FILE_SHARE_WRITE;

struct ShareCase {
  DWORD first_access, first_share, second_access, second_share;
  DWORD expected;  // 0 or ERROR_SHARING_VIOLATION
};

const ShareCase kShareCases[] = {
    {R, SRW, R, SRW, 0},
    {R, SR, R, SR, 0},
    {RW, SRW, RW, SRW, 0},
    {W, SW, W, SW, 0},
    {RW, SR, R, SRW, 0},
    {R, SRW, RW, SR, 0},
    {R, SR, W, SRW, ERROR_SHARING_VIOLATION},   // the first denies writing
    {RW, SR, R, SR, ERROR_SHARING_VIOLATION},   // the second denies the first's write
    {R, 0, R, SRW, ERROR_SHARING_VIOLATION},
    {W, SW, R, SRW, ERROR_SHARING_VIOLATION},
    {RW, SRW, R, 0, ERROR_SHARING_VIOLATION},
    // An open that neither reads nor writes is not bound by share modes.
    {0, 0, R, SRW, 0},
    {RW, 0, 0, 0, 0},
};

HANDLE open_shared(const std::string& path, DWORD access, DWORD share) {
  return CreateFileA(path.c_str(), access, share, nullptr, OPEN_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, 0);
}

DWORD second_open_result(const std::string& path, const ShareCase& c) {
  HANDLE second = open_shared(path, c.second_access, c.second_share);
  if (second == INVALID_HANDLE_VALUE) return GetLastError();
  CloseHandle(second);
  return 0;
}

std::string describe(const ShareCase& c) {
  return "first " + std::to_string(c.first_access >> 30) + "/" +
         std::to_string(c.first_share) + " second " +
         std::to_string(c.second_access >> 30) + "/" + std::to_string(c.second_share);
}

TEST(ShareModes, BetweenHandlesOfOneProcess) {
  ScratchFolder folder;
  std::string path = folder.file("shared.vlr");
  for (const ShareCase& c : kShareCases) {
    HANDLE first = open_shared(path, c.first_access, c.first_share);
    ASSERT_NE(first, INVALID_HANDLE_VALUE) << describe(c);
    EXPECT_EQ(second_open_result(path, c), c.expected) << describe(c);
    CloseHandle(first);
    // Closing the first handle withdraws its share mode.
    EXPECT_EQ(second_open_result(path, c), 0u) << describe(c);
  }
}

TEST(ShareModes, BetweenProcesses) {
  ScratchFolder folder;
  std::string path = folder.file("shared.vlr");
  for (const ShareCase& c : kShareCases) {
    HANDLE first = open_shared(path, c.first_access, c.first_share);
    ASSERT_NE(first, INVALID_HANDLE_VALUE) << describe(c);
    int status = run_in_child([&] {
      // The child's inherited copy of the handle would count as its own.
      CloseHandle(first);
      return static_cast<int>(second_open_result(path, c));
    });
    EXPECT_EQ(static_cast<DWORD>(status), c.expected) << describe(c);
    CloseHandle(first);
  }
}

TEST(ShareModes, RefusedCreateLeavesTheFileAlone) {
  ScratchFolder folder;
  std::string path = folder.file("shared.vlr");
  HANDLE first = open_shared(path, RW, SR);
  DWORD done;
  ASSERT_TRUE(WriteFile(first, "keep", 4, &done, nullptr));
  HANDLE second = CreateFileA(path.c_str(), RW, SRW, nullptr, CREATE_ALWAYS, 0, 0);
  EXPECT_EQ(second, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  CloseHandle(first);
  EXPECT_EQ(read_whole_file(path), "keep");
}

// A description that can only be written, or only read, still takes part:
// the former announces itself with exclusive locks, the latter locks with
// shared ones.
TEST(ShareModes, DescriptorsWithoutFullPermission) {
  ScratchFolder folder;
  ASSERT_EQ(chmod(folder.path().c_str(), 0777), 0);
  std::string path = folder.file("limited");
  int status = run_in_child([&] {
    if (getuid() == 0 && setuid(65534) != 0) return 10;
    HANDLE make = open_shared(path, RW, SRW);
    if (make == INVALID_HANDLE_VALUE) return 11;
    CloseHandle(make);
    if (chmod(path.c_str(), 0200) != 0) return 12;
    HANDLE writer = open_shared(path, W, 0);
    if (writer == INVALID_HANDLE_VALUE) return 13;
    if (open_shared(path, W, SRW) != INVALID_HANDLE_VALUE) return 14;
    if (GetLastError() != ERROR_SHARING_VIOLATION) return 15;
    CloseHandle(writer);
    if (chmod(path.c_str(), 0400) != 0) return 16;
    HANDLE reader = open_shared(path, R, SR);
    if (reader == INVALID_HANDLE_VALUE) return 17;
    if (open_shared(path, R, 0) != INVALID_HANDLE_VALUE) return 18;
    if (!LockFile(reader, 0x80000000u, 0, 1, 0)) return 19;
    if (!UnlockFile(reader, 0x80000000u, 0, 1, 0)) return 20;
    CloseHandle(reader);
    return 0;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// Opens racing from several processes: an exclusive open is never granted
// twice at once. Each holder proves it is alone by creating a marker file
// that must not exist yet. A process that has not been granted the file in
// its rounds (on a busy machine the others may hold it every time) goes on
// trying for a while.
TEST(ShareModes, ExclusiveOpensRacingFromManyProcesses) {
  constexpr int kProcesses = 6;
  constexpr int kRounds = 1000;
  constexpr auto kPatience = std::chrono::seconds(20);
  ScratchFolder folder;
  std::string path = folder.file("contended");
  std::string marker = folder.file("holder");
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int granted = 0;
      const auto deadline = std::chrono::steady_clock::now() + kPatience;
      for (int round = 0;
           round < kRounds || (granted == 0 && std::chrono::steady_clock::now() < deadline);
           ++round) {
        HANDLE file = open_shared(path, RW, 0);
        if (file == INVALID_HANDLE_VALUE) {
          if (GetLastError() != ERROR_SHARING_VIOLATION) _exit(3);
          continue;
        }
        int fd = ::open(marker.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
        if (fd < 0) _exit(4);
        ::close(fd);
        ::unlink(marker.c_str());
        CloseHandle(file);
        ++granted;
      }
      _exit(granted > 0 ? 0 : 5);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

}  // namespace
}  // namespace platform
