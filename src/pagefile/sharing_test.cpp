#include "pagefile/sharing.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "pagefile/commit.h"
#include "pagefile/pagefile.h"
#include "pagefile/process_testing.h"
#include "platform/scratch_folder_testing.h"
#include "platform/fault.h"

namespace vlr::pagefile {
namespace {

using testing::HoldingChild;
using platform::testing::ScratchFolder;

constexpr unsigned kSharedReadWrite = kOpenDirect | 0x02;
constexpr unsigned kDenyWriteReadWrite = kOpenDirect | kOpenDenyWrite | 0x02;
constexpr unsigned kSharedReadOnly = kOpenDirect;

// A new data file's first update: its root appears, so the file has changes.
int commit_new_root(PageFile& file) {
  // This ends the read access that the open left behind, so that root_page begins a new one as an
  // update. The other way round, root_page would run under the read access.
  begin_update(file);
  file.root_page();
  return end_update(file);
}

TEST(Sharing, OpenReadsTheHeaderAndLeavesTheFileCurrent) {
  ScratchFolder folder;
  PageFile file;
  ASSERT_EQ(open_page_file(file, folder.file("a.vlr").c_str(), kSharedReadWrite, nullptr), 0);
  EXPECT_TRUE(file.sharing().shared);
  EXPECT_TRUE(file.sharing().read_mode);
  EXPECT_TRUE(file.sharing().current);
  EXPECT_TRUE(file.sharing().header_valid);
  EXPECT_EQ(file.header().change_counter(), 0);  // an empty file is a new data file
  EXPECT_EQ(end_access(file), 0);
  EXPECT_FALSE(file.sharing().current);
  EXPECT_EQ(close_page_file(file), 0);
}

TEST(Sharing, OpenRefusesWhatIsNotADataFile) {
  ScratchFolder folder;
  const std::string shorter(100, 'x');
  std::string unsigned_header(512, '\0');
  // The first content is too short for a header, the second is all zero bytes and has no
  // signature. An empty file would not serve here, since the open takes it for a new data file.
  for (const std::string& content : {shorter, unsigned_header}) {
    const std::string name = folder.file("bad.vlr");
    platform::testing::write_whole_file(name, content);
    PageFile file;
    EXPECT_EQ(open_page_file(file, name.c_str(), kSharedReadWrite, nullptr),
              host::to_int(host::HostError::kNotADataFile));
    // A refused open closes the file itself, so no close_page_file follows.
    EXPECT_FALSE(file.os_file().is_open());
    EXPECT_FALSE(file.sharing().header_valid);
  }
}

TEST(Sharing, OwnCommitRaisesTheCounterByTwoAndTheCopyByOne) {
  ScratchFolder folder;
  const std::string name = folder.file("a.vlr");
  PageFile file;
  ASSERT_EQ(open_page_file(file, name.c_str(), kSharedReadWrite, nullptr), 0);
  ASSERT_EQ(commit_new_root(file), 0);  // counter: 1 at first access, then the commit
  // From 1 the copy goes to 2 while the file goes to 3. The two therefore differ after a process's
  // own commit, and refresh_header has to tell this from a commit by another process, or it would
  // drop the cache for nothing.
  EXPECT_EQ(file.header().change_counter(), 2);
  EXPECT_FALSE(file.header().journal_pending());
  FileHeader on_disk;
  file.os_file().read_exact(0, on_disk.bytes(), kFileHeaderSize);
  EXPECT_EQ(on_disk.change_counter(), 3);
  EXPECT_FALSE(on_disk.journal_pending());
  close_page_file(file);
}

// The reader holds its slot for the whole of its operation; a commit needs
// every slot, so it must wait for the reader to leave.
TEST(Sharing, CommitWaitsWhileAnotherProcessIsInsideARead) {
  ScratchFolder folder;
  const std::string name = folder.file("a.vlr");
  {
    // The file gets its root and is closed before the other processes start, so the parent has no
    // access open while they compete.
    PageFile creator;
    ASSERT_EQ(open_page_file(creator, name.c_str(), kSharedReadWrite | kOpenCreate, nullptr), 0);
    ASSERT_EQ(commit_new_root(creator), 0);
    close_page_file(creator);
  }
  HoldingChild reader([&]() -> std::string {
    static PageFile file;  // stays open, inside its first operation, until released
    // No end_access follows the open, and that is what keeps the reader slot taken.
    return open_page_file(file, name.c_str(), kSharedReadWrite, nullptr) == 0 ? "" : "open failed";
  });
  ASSERT_EQ(reader.answer(), "");

  int done[2];
  ASSERT_EQ(pipe(done), 0);
  pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    // Keep none of the parent's pipes open, so the reader ends when released.
    for (int fd = 3; fd < 256; ++fd) {
      if (fd != done[1]) close(fd);
    }
    PageFile file;
    // Exit code 2 stands for a failed open and 3 for a failed commit.
    if (open_page_file(file, name.c_str(), kSharedReadWrite, nullptr) != 0) _exit(2);
    end_access(file);
    begin_update(file);
    file.root_page();
    // The root exists already, so fetching it changes nothing. Without this mark end_update would
    // find nothing to commit and would return without waiting for the reader.
    file.mark_changed(*file.root_page());
    int result = end_update(file);
    char byte = 1;
    ssize_t unused = write(done[1], &byte, 1);
    (void)unused;
    _exit(result == 0 ? 0 : 3);
  }
  // With the parent's write end closed, a writer that dies early shows as end of file, which
  // select also reports as readable. The exit status checked at the end tells that case from a
  // finished commit.
  close(done[1]);
  auto finished_within = [&](int milliseconds) {
    struct timeval wait = {0, milliseconds * 1000};
    fd_set set;
    FD_ZERO(&set);
    FD_SET(done[0], &set);
    return select(done[0] + 1, &set, nullptr, nullptr, &wait) == 1;
  };
  EXPECT_FALSE(finished_within(300)) << "the commit did not wait for the reader";
  reader.release();
  EXPECT_TRUE(finished_within(5000));
  int status = 0;
  waitpid(writer, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(done[0]);
}

TEST(Sharing, AbandonForgetsTheChangesAndRereadsTheHeader) {
  ScratchFolder folder;
  const std::string name = folder.file("a.vlr");
  PageFile file;
  // Deny-write makes this test depend on abandon: unless the header copy is made invalid, the next
  // begin_access would return without reading the file.
  ASSERT_EQ(open_page_file(file, name.c_str(), kDenyWriteReadWrite, nullptr), 0);
  ASSERT_EQ(commit_new_root(file), 0);
  begin_update(file);
  file.mark_changed(*file.root_page());
  ASSERT_TRUE(file.sharing().changed);
  abandon(file);
  EXPECT_FALSE(file.sharing().changed);
  EXPECT_FALSE(file.header().valid());
  EXPECT_EQ(file.cache().changed_count(), 0u);
  ASSERT_EQ(begin_access(file, true), Access::kGranted);
  EXPECT_TRUE(file.header().valid());
  // The first commit left 2 in the copy and 3 in the file, so 3 shows that the header was read
  // again.
  EXPECT_EQ(file.header().change_counter(), 3);  // what the file says, not the old copy
  end_update(file);
  close_page_file(file);
}

// A crash anywhere in a new file's first commit leaves a file that opens.
TEST(Sharing, FirstCommitInterruptedAnywhereLeavesAFileThatOpens) {
  for (int kind = 0; kind < 2; ++kind) {
    // Each round stops the child at its n-th write or flush, in a new folder, with n rising by
    // one. A child that exits with 0 never reached the n-th operation, so all the interruption
    // points have been tried. If a run made five writes, the round with n = 6 would be the last.
    for (int n = 1;; ++n) {
      ScratchFolder folder;
      const std::string name = folder.file("a.vlr");
      pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        platform::fault::Plan plan;
        (kind == 0 ? plan.crash_at_write : plan.crash_at_flush) = n;
        // Set before the open, so operations of the open count as well, and set in the child, so
        // the parent's own open runs without the plan.
        platform::fault::set_plan(plan);
        PageFile file;
        if (open_page_file(file, name.c_str(), kSharedReadWrite | kOpenCreate, nullptr) != 0) _exit(2);
        // _exit runs no destructors, so the child's copy of the folder object cannot remove the
        // file the parent is about to open.
        _exit(commit_new_root(file) == 0 ? 0 : 3);
      }
      int status = 0;
      waitpid(child, &status, 0);
      ASSERT_TRUE(WIFEXITED(status));
      const int code = WEXITSTATUS(status);
      // Codes 2 and 3 fail the test: the child may crash as planned or succeed, but not report an
      // error.
      ASSERT_TRUE(code == 0 || code == platform::fault::kCrashExitCode) << code;
      PageFile file;
      ASSERT_EQ(open_page_file(file, name.c_str(), kSharedReadWrite, nullptr), 0)
          << (kind == 0 ? "write " : "flush ") << n;
      close_page_file(file);
      // Leaving only here means the file of the completed commit has been opened too.
      if (code == 0) break;
    }
  }
}

// Table locks and record holds are taken without waiting and never collide;
// releasing everything lets another process have them.
// A read run keeps its reader slot from one operation to the next only
// while no commit elsewhere can be waiting for it unseen: not while another
// process holds the writer lock (it is updating), and, in a file opened
// read-only, not while another process holds it deny-write (it commits
// without the writer lock). The run's end, or an update, gives the slot up.
TEST(Sharing, AReadRunKeepsTheSlotOnlyWhileNoCommitCanWaitUnseen) {
  ScratchFolder folder;
  const std::string name = folder.file("a.vlr");
  {
    PageFile creator;
    ASSERT_EQ(open_page_file(creator, name.c_str(), kSharedReadWrite | kOpenCreate, nullptr), 0);
    ASSERT_EQ(commit_new_root(creator), 0);
    close_page_file(creator);
  }
  enum class Other { kNone, kWriterLock, kDenyWrite };
  struct Case {
    unsigned mine;
    Other other;
    bool kept;
  };
  const Case cases[] = {
      {kSharedReadOnly, Other::kNone, true},       {kSharedReadWrite, Other::kNone, true},
      {kSharedReadOnly, Other::kWriterLock, false}, {kSharedReadWrite, Other::kWriterLock, false},
      {kSharedReadOnly, Other::kDenyWrite, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.mine << " other " << static_cast<int>(c.other));
    std::optional<HoldingChild> other;
    if (c.other != Other::kNone) {
      other.emplace([&]() -> std::string {
        static PageFile file;  // stays open, holding what it took, until released
        const unsigned flags = c.other == Other::kDenyWrite ? kDenyWriteReadWrite : kSharedReadWrite;
        if (open_page_file(file, name.c_str(), flags, nullptr) != 0) return "open failed";
        end_access(file);
        if (c.other == Other::kWriterLock) {
          begin_update(file);
          file.root_page();  // the update's first access takes the writer lock
        }
        return "";
      });
      ASSERT_EQ(other->answer(), "");
    }
    PageFile file;
    ASSERT_EQ(open_page_file(file, name.c_str(), c.mine, nullptr), 0);
    end_access(file);
    EXPECT_FALSE(read_run_may_stay(file)) << "outside a run";
    begin_read_run(file);
    begin_read_run(file);  // runs nest
    file.root_page();
    EXPECT_EQ(read_run_may_stay(file), c.kept);
    if (!c.kept) end_access(file);
    file.root_page();
    EXPECT_EQ(read_run_may_stay(file), c.kept);
    if (!c.kept) end_access(file);
    end_read_run(file);
    EXPECT_EQ(file.sharing().current, c.kept) << "the inner end keeps it";
    end_read_run(file);
    EXPECT_FALSE(file.sharing().current) << "the outer end gives it up";
    if (c.kept) {
      // An update inside a run gives the slot up before it takes the writer lock.
      begin_read_run(file);
      file.root_page();
      ASSERT_TRUE(read_run_may_stay(file));
      if ((c.mine & kOpenAccessMask) != 0) {
        begin_update(file);
        EXPECT_FALSE(file.sharing().current);
        EXPECT_EQ(end_update(file), 0);
      }
      end_read_run(file);
      EXPECT_FALSE(file.sharing().current);
    }
    close_page_file(file);
  }
}

// Table locks and record holds are taken without waiting and never collide;
// releasing everything lets another process have them.
TEST(Sharing, NumberedLocksBetweenProcesses) {
  ScratchFolder folder;
  const std::string name = folder.file("a.vlr");
  PageFile file;
  ASSERT_EQ(open_page_file(file, name.c_str(), kSharedReadWrite | kOpenCreate, nullptr), 0);
  end_access(file);
  // Both locks are taken after end_access, since numbered locks are held between operations and do
  // not depend on one.
  ASSERT_EQ(lock_numbered(file, table_lock_number(7)), 0);
  ASSERT_EQ(lock_numbered(file, record_lock_number(9)), 0);
  auto try_in_child = [&](std::uint32_t number) {
    return testing::in_child([&]() -> std::string {
      PageFile other;
      // A separate answer keeps a failed open from passing as a refused lock.
      if (open_page_file(other, name.c_str(), kSharedReadWrite, nullptr) != 0) return "open failed";
      end_access(other);
      return lock_numbered(other, number) == 0 ? "taken" : "refused";
    });
  };
  EXPECT_EQ(try_in_child(table_lock_number(7)), "refused");
  EXPECT_EQ(try_in_child(record_lock_number(9)), "refused");
  // A neighbouring number is free, so the lock on table 7 covers that table alone.
  EXPECT_EQ(try_in_child(table_lock_number(8)), "taken");
  release_everything(file, table_lock_number(7));
  EXPECT_EQ(try_in_child(table_lock_number(7)), "taken");
  EXPECT_EQ(try_in_child(record_lock_number(9)), "refused");  // still held: not the table's lock
  unlock_numbered(file, record_lock_number(9));
  EXPECT_EQ(try_in_child(record_lock_number(9)), "taken");
  close_page_file(file);
}

}  // namespace
}  // namespace vlr::pagefile
