/*
 * Checks that byte-range locks belong to the handle that took them, both within one process and
 * between processes. Each test gets a fresh folder and file, opens several handles on it, locks
 * through one and probes through another with try_lock or LockHeldElsewhere. The handles share
 * reading and writing, so a refusal comes from the locks and not from the share modes.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/errors.h"
#include "platform/scratch_folder_testing.h"
#include "platform/win32.h"

namespace platform {
namespace {

using testing::run_in_child;
using testing::ScratchFolder;

// Bit 31 is set, so these offsets start at 2 GiB yet still fit in the low word with a high word of
// 0.
constexpr DWORD kLockArea = 0x80000000u;

class Locks : public ::testing::Test {
 protected:
  // OPEN_ALWAYS lets whichever handle comes first create the file, and later ones open the same
  // file.
  HANDLE open() {
    HANDLE file = CreateFileA(path_.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    return file;
  }
  HANDLE open_read_only() {
    return CreateFileA(path_.c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, 0);
  }
  // 0 when the lock was granted (and is released again), else the error.
  static DWORD try_lock(HANDLE file, DWORD offset, DWORD length, DWORD high = 0) {
    if (!LockFile(file, offset, high, length, 0)) return GetLastError();
    // Released at once so that a successful probe cannot make a later one fail.
    UnlockFile(file, offset, high, length, 0);
    return 0;
  }

  // Must stay declared before path_, whose initializer uses it.
  ScratchFolder folder_;
  std::string path_ = folder_.file("locked.vlr");
};

TEST_F(Locks, HandlesOfOneProcessConflict) {
  HANDLE first = open();
  HANDLE second = open();
  ASSERT_TRUE(LockFile(first, kLockArea + 1023, 0, 1, 0));
  EXPECT_EQ(try_lock(second, kLockArea + 1023, 1), ERROR_LOCK_VIOLATION);
  // Bytes 0 to 1023 of the area include the held byte 1023; the next probe starts at 1024, just
  // past it.
  EXPECT_EQ(try_lock(second, kLockArea, 1024), ERROR_LOCK_VIOLATION);
  EXPECT_EQ(try_lock(second, kLockArea + 1024, 1), 0u);
  // The same handle may not lock a range it already holds in part.
  EXPECT_FALSE(LockFile(first, kLockArea + 1000, 0, 100, 0));
  // The request covers 1000 to 1099 and so overlaps 1023, which LockFile finds in the handle's own
  // list before asking the kernel.
  EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
  // Unlocking needs the exact range.
  EXPECT_FALSE(UnlockFile(first, kLockArea + 1023, 0, 2, 0));
  EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
  // The range is exact but was taken through first, and UnlockFile searches only the list of the
  // handle it is given.
  EXPECT_FALSE(UnlockFile(second, kLockArea + 1023, 0, 1, 0));
  EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
  EXPECT_TRUE(UnlockFile(first, kLockArea + 1023, 0, 1, 0));
  EXPECT_FALSE(UnlockFile(first, kLockArea + 1023, 0, 1, 0));
  EXPECT_EQ(try_lock(second, kLockArea + 1023, 1), 0u);
  CloseHandle(first);
  CloseHandle(second);
}

// The query sees other handles' locks but not the asking handle's own, and leaves nothing to
// unlock.
TEST_F(Locks, AskingWhetherAnotherHandleHoldsARangeTakesNothing) {
  HANDLE first = open();
  HANDLE second = open();
  EXPECT_FALSE(LockHeldElsewhere(second, kLockArea + 1023, 0, 1, 0));
  ASSERT_TRUE(LockFile(first, kLockArea + 1023, 0, 1, 0));
  EXPECT_TRUE(LockHeldElsewhere(second, kLockArea + 1023, 0, 1, 0));
  EXPECT_TRUE(LockHeldElsewhere(second, kLockArea, 0, 1024, 0));
  EXPECT_FALSE(LockHeldElsewhere(second, kLockArea + 1024, 0, 1, 0));
  EXPECT_FALSE(LockHeldElsewhere(first, kLockArea + 1023, 0, 1, 0));  // its own
  EXPECT_TRUE(UnlockFile(first, kLockArea + 1023, 0, 1, 0));
  EXPECT_FALSE(LockHeldElsewhere(second, kLockArea + 1023, 0, 1, 0));
  EXPECT_TRUE(LockHeldElsewhere(second, kLockArea, 0, 0, 0));  // no range: as if held
  CloseHandle(first);
  CloseHandle(second);
}

// The kernel may join touching ranges of one description into one lock. Unlocking bytes 0 to 9
// must still leave 10 to 19 held, as the probes from the other handle show.
TEST_F(Locks, AdjacentRangesOfOneHandleStaySeparate) {
  HANDLE file = open();
  HANDLE other = open();
  ASSERT_TRUE(LockFile(file, kLockArea, 0, 10, 0));
  ASSERT_TRUE(LockFile(file, kLockArea + 10, 0, 10, 0));
  EXPECT_TRUE(UnlockFile(file, kLockArea, 0, 10, 0));
  EXPECT_EQ(try_lock(other, kLockArea, 10), 0u);
  EXPECT_EQ(try_lock(other, kLockArea + 10, 1), ERROR_LOCK_VIOLATION);
  CloseHandle(file);
  CloseHandle(other);
}

// Classic POSIX record locks vanish when a process closes any descriptor of the file. Here closing
// first may release only byte 5, and byte 6 must stay locked through second.
TEST_F(Locks, ClosingOneHandleKeepsAnothersLocks) {
  HANDLE first = open();
  HANDLE second = open();
  ASSERT_TRUE(LockFile(first, kLockArea + 5, 0, 1, 0));
  ASSERT_TRUE(LockFile(second, kLockArea + 6, 0, 1, 0));
  CloseHandle(first);
  int status = run_in_child([&] {
    HANDLE mine = open();
    // The distinct results tell which probe failed: 1 if the surviving lock was not seen, 2 if the
    // closed handle's lock lingers.
    if (try_lock(mine, kLockArea + 6, 1) != ERROR_LOCK_VIOLATION) return 1;
    if (try_lock(mine, kLockArea + 5, 1) != 0) return 2;
    return 0;
  });
  EXPECT_EQ(status, 0);
  CloseHandle(second);
}

TEST_F(Locks, ConflictBetweenProcesses) {
  HANDLE mine = open();
  ASSERT_TRUE(LockFile(mine, kLockArea + 1024 + 1, 0, 1, 0));
  // Run twice, first with the parent's lock held and then after its release, each time through a
  // handle the child opens itself.
  auto child_result = [&] {
    return run_in_child([&] {
      return static_cast<int>(try_lock(open(), kLockArea + 1024 + 1, 1));
    });
  };
  EXPECT_EQ(child_result(), static_cast<int>(ERROR_LOCK_VIOLATION));
  ASSERT_TRUE(UnlockFile(mine, kLockArea + 1024 + 1, 0, 1, 0));
  EXPECT_EQ(child_result(), 0);
  CloseHandle(mine);
}

TEST_F(Locks, ReadOnlyHandlesLockExclusively) {
  HANDLE reader = open_read_only();
  HANDLE writer = open();
  ASSERT_TRUE(LockFile(reader, kLockArea + 3, 0, 1, 0));
  EXPECT_EQ(try_lock(writer, kLockArea + 3, 1), ERROR_LOCK_VIOLATION);
  // Two shared locks would not conflict, so this refusal shows that the first reader holds an
  // exclusive one although it was granted only GENERIC_READ.
  EXPECT_EQ(try_lock(open_read_only(), kLockArea + 3, 1), ERROR_LOCK_VIOLATION);
  CloseHandle(reader);
  CloseHandle(writer);
}

TEST_F(Locks, OffsetsBeyondFourGigabytesAndInvalidRanges) {
  HANDLE first = open();
  HANDLE second = open();
  // High word 2 and low word 0x10 join to offset 0x200000010, and the lock covers 0x100 bytes from
  // there.
  ASSERT_TRUE(LockFile(first, 0x10, 2, 0x100, 0));
  EXPECT_EQ(try_lock(second, 0x10, 1, 2), ERROR_LOCK_VIOLATION);
  EXPECT_EQ(try_lock(second, 0x10, 1, 0), 0u);  // the same low word, 8 GB lower
  EXPECT_EQ(try_lock(second, 0, 1, 0), 0u);
  EXPECT_FALSE(LockFile(second, 0, 0, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Even from offset 0, a length of 2^64 - 1 runs past kShareModeLockStart.
  EXPECT_FALSE(LockFile(second, 0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // 999 is not a multiple of 4, so it can never be a handle, whatever is open.
  EXPECT_FALSE(LockFile(999, 0, 0, 1, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // Access 0 still yields a valid handle, so the lookup succeeds and LockFile refuses at its
  // access check.
  HANDLE no_access = CreateFileA(path_.c_str(), 0, 0, nullptr, OPEN_EXISTING, 0, 0);
  EXPECT_FALSE(LockFile(no_access, 0, 0, 1, 0));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(no_access);
  CloseHandle(first);
  CloseHandle(second);
}

}  // namespace
}  // namespace platform
