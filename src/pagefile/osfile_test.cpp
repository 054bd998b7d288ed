/*
 * Checks OsFile against real files in a scratch folder, comparing what it reports with the bytes
 * on disk. The plain tests drive one handle through open, write, read, truncate and remove. Where
 * a conflict over sharing or locks is needed, a child process opens the same path, reports an
 * empty string once it holds what it was asked to, and keeps it until released, so each test
 * checks that answer before trying its own side. Failed writes come from a planned fault, which
 * the fixture clears after each test.
 */
#include "pagefile/osfile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "pagefile/corruption_testing.h"
#include "pagefile/process_testing.h"
#include "platform/scratch_folder_testing.h"
#include "platform/fault.h"
#include "host/hosterror.h"
#include "platform/errors.h"
#include "platform/win32.h"

namespace vlr::pagefile {
namespace {

using platform::OsError;
using testing::HoldingChild;
using testing::in_child;
using platform::testing::read_whole_file;
using platform::testing::ScratchFolder;
using platform::testing::write_whole_file;

// 0x02 in the access bits means read and write, and zero share bits mean shared. Without
// kOpenCreate an existing file keeps its contents.
constexpr unsigned kReadWriteShared = kOpenDirect | 0x02;
constexpr unsigned kCreateShared = kOpenDirect | kOpenCreate | 0x02;

// Steps of 7 modulo 256 give 256 different values before repeating, so bytes read from a wrong
// offset show up unless they are off by a multiple of 256.
std::vector<std::uint8_t> pattern(std::size_t n, int seed) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + seed);
  return bytes;
}

class OsFileTest : public ::testing::Test {
 protected:
  // The plan is set through free functions, not on an OsFile, so it would outlast the test;
  // TearDown also runs when an ASSERT has ended the body early.
  void TearDown() override { platform::fault::clear(); }
  std::string path() const { return folder.file("data.vlr"); }
  ScratchFolder folder;
};

TEST_F(OsFileTest, WritesAndReadsBlocksAtAbsoluteOffsets) {
  OsFile file;
  ASSERT_EQ(file.open(path().c_str(), kCreateShared, nullptr), OsError());
  auto first = pattern(512, 1), second = pattern(256, 2);
  file.write(0, first.data(), 512);
  // Leaves a gap from 512 to 767, so the length below is 768 + 256 = 1024 though only 768 bytes
  // were written.
  file.write(768, second.data(), 256);
  EXPECT_EQ(file.write_error(), OsError());
  EXPECT_EQ(file.length(), 1024u);

  std::vector<std::uint8_t> back(256);
  EXPECT_EQ(file.read(768, back.data(), 256), 256u);
  EXPECT_EQ(back, second);
  // Past the end: a short read answers how much came.
  std::vector<std::uint8_t> tail(512);
  // The file ends at 1024, so 256 of the 512 bytes arrive; a read that starts beyond the end gives
  // 0 and is not corruption.
  EXPECT_EQ(file.read(768, tail.data(), 512), 256u);
  EXPECT_EQ(file.read(4096, tail.data(), 64), 0u);

  // Cuts off both the gap and the second pattern, which leaves exactly the first pattern on disk.
  EXPECT_EQ(file.truncate(512), OsError());
  EXPECT_EQ(file.length(), 512u);
  EXPECT_EQ(file.flush(), OsError());
  std::string disk = read_whole_file(path());
  EXPECT_EQ(disk, std::string(first.begin(), first.end()));
}

TEST_F(OsFileTest, LengthsAndShortReadsThatAreCorruption) {
  OsFile file;
  ASSERT_EQ(file.open(path().c_str(), kCreateShared, nullptr), OsError());
  auto block = pattern(128, 3);
  file.write(0, block.data(), 128);
  std::uint8_t buffer[256];
  // 100 and 65 are not multiples of 64; 256 is, but the file holds only 128 bytes, so there it is
  // read_exact that objects. An answer of 0 means no corruption was raised.
  EXPECT_EQ(corruption_number([&] { static_cast<void>(file.read(0, buffer, 100)); }), 2272);
  EXPECT_EQ(corruption_number([&] { file.write(0, buffer, 65); }), 2286);
  EXPECT_EQ(corruption_number([&] { file.read_exact(0, buffer, 256); }), 2172);
  EXPECT_EQ(corruption_number([&] { file.read_exact(0, buffer, 128); }), 0);
  // kLockWriter is 0 and so doubles as "no mode" beside a number; a reader-slot mode beside number
  // 3 names two locks at once.
  EXPECT_EQ(corruption_number([&] { static_cast<void>(file.lock(3, kLockReaderSlot, false)); }),
            2328);
  EXPECT_EQ(corruption_number([&] { file.unlock(3, kLockAllReaderSlots); }), 2352);
  // The refused 65-byte write must not have changed anything on disk.
  EXPECT_EQ(std::string(read_whole_file(path())), std::string(block.begin(), block.end()));
}

TEST_F(OsFileTest, ClosedFileReadsNothingAndLocksAtOnce) {
  OsFile file;
  std::uint8_t buffer[64] = {};
  EXPECT_EQ(file.read(0, buffer, 64), 0u);
  file.write(0, buffer, 64);
  EXPECT_EQ(file.write_error(), OsError());
  // Even with wait set, a closed file answers at once instead of blocking.
  EXPECT_EQ(file.lock(0, kLockAllReaderSlots, true), OsError());
  EXPECT_EQ(file.unlock(5, kLockWriter), OsError());
  EXPECT_EQ(file.length(), 0u);
}

TEST_F(OsFileTest, OpenErrors) {
  OsFile file;
  std::string missing_folder = folder.file("no/such/folder/data.vlr");
  // Opening may create a missing file but not the folders leading to it.
  EXPECT_EQ(file.open(missing_folder.c_str(), kReadWriteShared, nullptr), OsError(platform::ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(file.is_open());

  // Open-always creates a missing file; create replaces an existing one.
  ASSERT_EQ(file.open(path().c_str(), kReadWriteShared, nullptr), OsError());
  file.close();
  write_whole_file(path(), std::string(64, 'x'));
  ASSERT_EQ(file.open(path().c_str(), kCreateShared, nullptr), OsError());
  EXPECT_EQ(file.length(), 0u);
  file.close();

  // Another process's deny-all open makes ours a sharing violation, as 5.
  HoldingChild holder([&] {
    // Static, so that the handle outlives this lambda and goes on denying others until the child
    // is released. In 0x12, 0x02 is read and write and 0x10 is deny all.
    static OsFile exclusive;
    return std::string(exclusive.open(path().c_str(), kOpenDirect | 0x12, nullptr).ok() ? "" : "no open");
  });
  ASSERT_EQ(holder.answer(), "");
  // Compared after translation to the host's error, since a sharing violation and access denied
  // are different numbers to the operating system.
  EXPECT_EQ(host::host_error_of(file.open(path().c_str(), kReadWriteShared, nullptr)),
            host::HostError::kAccessDenied);
  holder.release();
  EXPECT_EQ(file.open(path().c_str(), kReadWriteShared, nullptr), OsError());
}

TEST_F(OsFileTest, WriteErrorIsStickyUntilCleared) {
  OsFile file;
  ASSERT_EQ(file.open(path().c_str(), kCreateShared, nullptr), OsError());
  auto block = pattern(64, 4);
  platform::fault::Plan plan;
  // Fails the first write that reaches the platform layer. The skipped second call never gets
  // there, so the write after clear_write_error is number two and succeeds with the plan still
  // set.
  plan.fail_write = 1;
  plan.write_error = 112;
  platform::fault::set_plan(plan);
  file.write(0, block.data(), 64);
  EXPECT_EQ(file.write_error(), OsError(platform::ERROR_DISK_FULL));
  file.write(64, block.data(), 64);
  EXPECT_EQ(platform::fault::writes_seen(), 1) << "a pending write error skips further writes";
  EXPECT_EQ(file.length(), 0u);
  file.clear_write_error();
  file.write(0, block.data(), 64);
  EXPECT_EQ(file.write_error(), OsError());
  EXPECT_EQ(file.length(), 64u);
}

TEST_F(OsFileTest, OwnerPasswordEnciphersEveryBlock) {
  auto plain = pattern(192, 5);
  {
    OsFile file;
    ASSERT_EQ(file.open(path().c_str(), kCreateShared, "Owner"), OsError());
    EXPECT_TRUE(file.enciphered());
    // write enciphers the buffer it is given, so it gets a copy and plain stays an independent
    // reference.
    auto buffer = plain;
    file.write(0, buffer.data(), 192);
    EXPECT_EQ(buffer, plain) << "the caller's buffer comes back unchanged";
  }
  std::string disk = read_whole_file(path());
  ASSERT_EQ(disk.size(), 192u);
  for (int block = 0; block < 3; ++block) {
    EXPECT_NE(disk.substr(block * 64, 64), std::string(plain.begin() + block * 64, plain.begin() + block * 64 + 64));
  }
  std::vector<std::uint8_t> back(192);
  // All three handles share the file at once. A wrong password does not make open fail: "owner"
  // differs from "Owner" only in case, opens normally and reads garbage, while an empty password
  // reads the enciphered bytes as they lie on disk.
  OsFile same, other, none;
  ASSERT_EQ(same.open(path().c_str(), kReadWriteShared, "Owner"), OsError());
  same.read_exact(0, back.data(), 192);
  EXPECT_EQ(back, plain);
  ASSERT_EQ(other.open(path().c_str(), kReadWriteShared, "owner"), OsError());
  other.read_exact(0, back.data(), 192);
  EXPECT_NE(back, plain);
  ASSERT_EQ(none.open(path().c_str(), kReadWriteShared, ""), OsError());
  EXPECT_FALSE(none.enciphered());
  none.read_exact(0, back.data(), 192);
  EXPECT_EQ(std::string(back.begin(), back.end()), disk);
  // A short read is deciphered as far as whole blocks arrived.
  std::vector<std::uint8_t> tail(256);
  // 192 - 128 leaves one 64-byte block of the 256 bytes asked for, and that block must still come
  // back deciphered.
  EXPECT_EQ(same.read(128, tail.data(), 256), 64u);
  EXPECT_EQ(std::vector<std::uint8_t>(tail.begin(), tail.begin() + 64),
            std::vector<std::uint8_t>(plain.begin() + 128, plain.end()));
  same.close();
  EXPECT_FALSE(same.enciphered());
}

TEST_F(OsFileTest, RemoveClosesAndDeletes) {
  OsFile file;
  ASSERT_EQ(file.open(path().c_str(), kCreateShared, nullptr), OsError());
  EXPECT_STREQ(file.name(), path().c_str());
  EXPECT_EQ(file.remove(), OsError());
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(file.name(), nullptr);
  OsFile probe;
  // Access bits of 0 ask for read only, yet a missing file is still created, so success here
  // proves nothing by itself; the zero length does.
  EXPECT_EQ(probe.open(path().c_str(), kOpenDirect, nullptr), OsError());
  EXPECT_EQ(probe.length(), 0u) << "the old file is gone; open-always made a new one";
}

// Lock tests: the other side of every conflict is a real second process.
class LockAreaTest : public OsFileTest {
 protected:
  // A fatal failure here makes gtest skip the test body, so the lock tests can rely on an open
  // file; a closed one would report every lock as taken.
  void SetUp() override { ASSERT_EQ(file.open(path().c_str(), kCreateShared, nullptr), OsError()); }
  OsFile file;
};

// Takes the given lock in a fresh handle of the child and keeps it.
std::function<std::string()> child_locking(const std::string& path, std::uint32_t number, int mode) {
  // Captures by value because callers pass a temporary path, which may be gone when the child runs
  // this.
  return [=] {
    auto* mine = new OsFile;  // kept until the child ends
    if (mine->open(path.c_str(), kReadWriteShared, nullptr).failed()) return std::string("no open");
    const OsError error = mine->lock(number, mode, false);
    return error.ok() ? std::string() : "lock error " + std::to_string(error.number());
  };
}

// Raw byte locks at lock-area offsets, for slots chosen by the test.
std::function<std::string()> child_locking_bytes(const std::string& path, std::vector<std::uint32_t> offsets) {
  return [=] {
    // Shares reading and writing so that it can open beside the fixture's handle. The handle is
    // never closed, since closing it would drop the locks.
    platform::HANDLE raw = platform::CreateFileA(path.c_str(), platform::GENERIC_READ | platform::GENERIC_WRITE,
                                                 platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE,
                                                 nullptr, platform::OPEN_EXISTING, 0, 0);
    if (raw == platform::INVALID_HANDLE_VALUE) return std::string("no raw open");
    for (std::uint32_t offset : offsets) {
      if (!platform::LockFile(raw, offset, 0, 1, 0)) return "no lock at " + std::to_string(offset);
    }
    return std::string();
  };
}

TEST_F(LockAreaTest, ReaderSlotMovesOnToTheNextFreeSlot) {
  const std::uint32_t slot = file.reader_slot();
  // Slots wrap around at 1023: from slot 1022 the next is 0 and the one after it 1.
  const std::uint32_t next = (slot + 1) % kReaderSlotCount;
  const std::uint32_t after = (slot + 2) % kReaderSlotCount;
  {
    // With two slots taken, the first two tries fail and the third lands on after, using up all
    // three tries.
    HoldingChild holder(child_locking_bytes(path(), {kLockAreaBase + slot, kLockAreaBase + next}));
    ASSERT_EQ(holder.answer(), "");
    EXPECT_EQ(file.lock(0, kLockReaderSlot, false), OsError());
    EXPECT_EQ(file.reader_slot(), after);
    EXPECT_EQ(file.unlock(0, kLockReaderSlot), OsError());
  }
  {
    // Three taken slots in a row defeat three tries without waiting.
    HoldingChild holder(child_locking_bytes(
        path(), {kLockAreaBase + after, kLockAreaBase + (after + 1) % kReaderSlotCount,
                 kLockAreaBase + (after + 2) % kReaderSlotCount}));
    ASSERT_EQ(holder.answer(), "");
    EXPECT_NE(file.lock(0, kLockReaderSlot, false), OsError());
    // The slot moves only before a retry, so three tries make two moves and the file stays on the
    // last slot it tried.
    EXPECT_EQ(file.reader_slot(), (after + 2) % kReaderSlotCount);
  }
}

TEST_F(LockAreaTest, AllSlotsFailWhileAnotherProcessReads) {
  HoldingChild reader(child_locking(path(), 0, kLockReaderSlot));
  ASSERT_EQ(reader.answer(), "");
  // Locking all slots takes the whole range at once, so a single reader in any slot is enough to
  // refuse it.
  EXPECT_EQ(file.lock(0, kLockAllReaderSlots, false), OsError(platform::ERROR_LOCK_VIOLATION));
  // The writer lock is a different byte.
  EXPECT_EQ(file.lock(0, kLockWriter, false), OsError());
  reader.release();
  EXPECT_EQ(file.lock(0, kLockAllReaderSlots, false), OsError());
  // Now no other process can take a slot, nor the writer lock.
  EXPECT_EQ(in_child(child_locking(path(), 0, kLockReaderSlot)), "lock error 33");
  EXPECT_EQ(in_child(child_locking(path(), 0, kLockWriter)), "lock error 33");
  EXPECT_EQ(file.unlock(0, kLockAllReaderSlots), OsError());
  EXPECT_EQ(file.unlock(0, kLockWriter), OsError());
  EXPECT_EQ(in_child(child_locking(path(), 0, kLockReaderSlot)), "");
}

TEST_F(LockAreaTest, NumberedLocksAreSeparate) {
  HoldingChild holder(child_locking(path(), 7, kLockWriter));
  ASSERT_EQ(holder.answer(), "");
  EXPECT_EQ(file.lock(7, kLockWriter, false), OsError(platform::ERROR_LOCK_VIOLATION));
  EXPECT_EQ(file.lock(8, kLockWriter, false), OsError());
  // Numbered locks start beyond the reader slots and the writer byte, so the child's lock 7 blocks
  // neither of these.
  EXPECT_EQ(file.lock(0, kLockWriter, false), OsError());
  EXPECT_EQ(file.lock(0, kLockAllReaderSlots, false), OsError());
  holder.release();
  EXPECT_EQ(file.lock(7, kLockWriter, false), OsError());
  EXPECT_EQ(in_child(child_locking(path(), 8, kLockWriter)), "lock error 33");
  EXPECT_EQ(file.unlock(8, kLockWriter), OsError());
  EXPECT_EQ(in_child(child_locking(path(), 8, kLockWriter)), "");
}

TEST_F(LockAreaTest, WaitingLockGetsTheLockWhenItIsFreed) {
  HoldingChild holder(child_locking(path(), 0, kLockWriter));
  ASSERT_EQ(holder.answer(), "");
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    holder.release();
  });
  // The clock starts after the releasing thread does, so part of its 50 ms may already have
  // passed; the bound of 40 ms allows for that.
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(file.lock(0, kLockWriter, true), OsError());
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(40));
  // Needed before the thread object goes out of scope, as destroying a joinable std::thread ends
  // the program; the thread also uses holder by reference.
  releaser.join();
}

}  // namespace
}  // namespace vlr::pagefile
