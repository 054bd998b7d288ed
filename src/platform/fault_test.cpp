/*
 * Checks injected crashes, power losses and write errors by what they leave in real files. A crash
 * ends the process, so those tests set the plan and do their writes in a child, and the parent
 * then compares the exit status and the file content. The write error tests run in the test
 * process itself and must call clear() before they end, or the plan would reach into later tests.
 */
#include "platform/fault.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/errors.h"
#include "platform/scratch_folder_testing.h"
#include "platform/win32.h"

namespace platform {
namespace {

using testing::read_whole_file;
using testing::run_in_child;
using testing::ScratchFolder;

HANDLE open_rw(const std::string& path, DWORD disposition = OPEN_ALWAYS) {
  return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL, 0);
}

// A short write counts as a failure too, since written must equal the size of the text.
bool write_text(HANDLE file, const std::string& text) {
  DWORD written = 0;
  return WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written,
                   nullptr) &&
         written == text.size();
}

// The comparison with the offset tells a failed seek apart, so nothing is written at a wrong
// place.
bool write_at(HANDLE file, LONG offset, const std::string& text) {
  return SetFilePointer(file, offset, nullptr, FILE_BEGIN) ==
             static_cast<DWORD>(offset) &&
         write_text(file, text);
}

// The first two writes always stay, 128 bytes in all. Only a partial size below the 64 bytes of
// the third write adds a tail: 10 gives 138 bytes, while 0 and SIZE_MAX add none.
TEST(CrashAtWrite, LeavesEarlierWritesAndThePartialBytes) {
  struct Case {
    std::size_t partial_bytes;
    std::string expected_tail;
  };
  const Case cases[] = {{SIZE_MAX, ""}, {0, ""}, {10, std::string(10, 'c')}};
  for (const Case& c : cases) {
    ScratchFolder folder;
    std::string path = folder.file("data");
    int status = run_in_child([&] {
      HANDLE file = open_rw(path);
      fault::Plan plan;
      plan.crash_at_write = 3;
      plan.partial_bytes = c.partial_bytes;
      // Counting starts here, so the three writes below are numbers 1 to 3. The plan lives in the
      // child's memory and ends with it, which is why no clear() is needed.
      fault::set_plan(plan);
      write_text(file, std::string(64, 'a'));
      write_text(file, std::string(64, 'b'));
      write_text(file, std::string(64, 'c'));
      return 0;  // not reached
    });
    EXPECT_EQ(status, fault::kCrashExitCode);
    EXPECT_EQ(read_whole_file(path),
              std::string(64, 'a') + std::string(64, 'b') + c.expected_tail);
  }
}

// _lwrite shares the counter with WriteFile: "first" is write 1, and the process ends at write 2
// before any byte of "second" is written.
TEST(CrashAtWrite, CountsTheOldStyleCallsToo) {
  ScratchFolder folder;
  std::string path = folder.file("temp");
  int status = run_in_child([&] {
    HFILE file = _lcreat(path.c_str(), 0);
    fault::Plan plan;
    plan.crash_at_write = 2;
    fault::set_plan(plan);
    _lwrite(file, "first", 5);
    _lwrite(file, "second", 6);
    return 0;
  });
  EXPECT_EQ(status, fault::kCrashExitCode);
  EXPECT_EQ(read_whole_file(path), "first");
}

// The crash undoes the changes since flush 1 from the last to the first: the cut at 32 is reversed
// to 128 bytes, removing the Bs shortens the file to 64, and the As go back over the Cs. In any
// other order the file would not end up as 64 As.
TEST(PowerLoss, DiscardKeepsOnlyWhatWasFlushed) {
  ScratchFolder folder;
  std::string path = folder.file("data");
  std::string other = folder.file("other");
  int status = run_in_child([&] {
    fault::Plan plan;
    plan.power_loss = fault::PowerLoss::kDiscard;
    plan.crash_at_flush = 2;
    fault::set_plan(plan);
    HANDLE file = open_rw(path);
    write_text(file, std::string(64, 'A'));
    FlushFileBuffers(file);  // flush 1: A is safe
    write_at(file, 0, std::string(64, 'C'));
    write_at(file, 64, std::string(64, 'B'));
    SetFilePointer(file, 32, nullptr, FILE_BEGIN);
    SetEndOfFile(file);
    // A handle closed before the crash loses its unflushed writes as well.
    HANDLE closed = open_rw(other);
    write_text(closed, "lost");
    CloseHandle(closed);
    FlushFileBuffers(file);  // flush 2: the crash
    return 0;
  });
  EXPECT_EQ(status, fault::kCrashExitCode);
  EXPECT_EQ(read_whole_file(path), std::string(64, 'A'));
  EXPECT_EQ(read_whole_file(other), "");
}

TEST(PowerLoss, NoneKeepsEveryCompletedWrite) {
  ScratchFolder folder;
  std::string path = folder.file("data");
  int status = run_in_child([&] {
    fault::Plan plan;
    // The crash comes before the flush takes effect, yet the text stays: with kNone nothing is
    // recorded or undone, and the end of a process does not discard what the kernel already took.
    plan.crash_at_flush = 1;
    fault::set_plan(plan);
    HANDLE file = open_rw(path);
    write_text(file, "kept");
    FlushFileBuffers(file);
    return 0;
  });
  EXPECT_EQ(status, fault::kCrashExitCode);
  EXPECT_EQ(read_whole_file(path), "kept");
}

// The first flush makes the block of 'o' permanent, so only the 'n' write over it can tear. That
// write does not grow the file, so the size must stay 4096 for every seed.
TEST(PowerLoss, TearKeepsA64BytePrefixOfEachUnflushedWrite) {
  constexpr std::size_t kSize = 4096;
  for (std::uint32_t seed = 1; seed <= 8; ++seed) {
    ScratchFolder folder;
    std::string path = folder.file("data");
    int status = run_in_child([&] {
      fault::Plan plan;
      plan.power_loss = fault::PowerLoss::kTear;
      plan.seed = seed;
      plan.crash_at_flush = 2;
      fault::set_plan(plan);
      HANDLE file = open_rw(path);
      write_text(file, std::string(kSize, 'o'));
      FlushFileBuffers(file);
      write_at(file, 0, std::string(kSize, 'n'));
      FlushFileBuffers(file);
      return 0;
    });
    ASSERT_EQ(status, fault::kCrashExitCode);
    std::string content = read_whole_file(path);
    ASSERT_EQ(content.size(), kSize);
    // The first byte that is not 'n' marks where the tear lies; finding none means the whole write
    // survived. With 640 bytes kept, the remaining 3456 must all be 'o'.
    std::size_t kept = content.find_first_not_of('n');
    if (kept == std::string::npos) kept = kSize;
    EXPECT_EQ(kept % 64, 0u) << "seed " << seed;
    EXPECT_EQ(content.substr(kept), std::string(kSize - kept, 'o'));
  }
}

// The plan keeps its default write_error, which is the disk full error. The failed write still
// takes number 2 but leaves the position at 3, so "three" follows "one" directly.
TEST(FailWrite, ReportsTheErrorAndWritesNothing) {
  ScratchFolder folder;
  std::string path = folder.file("data");
  HANDLE file = open_rw(path);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  fault::Plan plan;
  plan.fail_write = 2;
  fault::set_plan(plan);
  EXPECT_TRUE(write_text(file, "one"));
  // Starts at a value no outcome gives, to show that the failing call sets it to 0.
  DWORD written = 99;
  EXPECT_FALSE(WriteFile(file, "two", 3, &written, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  EXPECT_EQ(written, 0u);
  EXPECT_TRUE(write_text(file, "three"));
  EXPECT_EQ(fault::writes_seen(), 3);
  fault::clear();
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_EQ(read_whole_file(path), "onethree");
}

// _lwrite returns a UINT, so its failure value is HFILE_ERROR cast to that type. The plan's own
// write_error must come through as the last error.
TEST(FailWrite, OldStyleWriteAnswersTheErrorValue) {
  ScratchFolder folder;
  HFILE file = _lcreat(folder.file("temp").c_str(), 0);
  ASSERT_NE(file, HFILE_ERROR);
  fault::Plan plan;
  plan.fail_write = 1;
  plan.write_error = ERROR_WRITE_FAULT;
  fault::set_plan(plan);
  EXPECT_EQ(_lwrite(file, "x", 1), static_cast<UINT>(HFILE_ERROR));
  EXPECT_EQ(GetLastError(), ERROR_WRITE_FAULT);
  fault::clear();
  EXPECT_EQ(_lclose(file), 0);
}

}  // namespace
}  // namespace platform
