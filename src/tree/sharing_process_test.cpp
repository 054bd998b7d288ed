// Sharing one data file between real processes.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pagefile/corruption.h"
#include "pagefile/fileops.h"
#include "pagefile/pagefile.h"
#include "pagefile/regions.h"
#include "pagefile/sharing.h"
#include "platform/falsewarnings.h"
#include "platform/fault.h"
#include "tree/commit_testing.h"
#include "tree/ownedrecord.h"
#include "tree/recordtree.h"
#include "tree/treecheck.h"
#include "tree/tree_testing.h"

namespace vlr::tree {
namespace {

using testing::Records;

constexpr unsigned kOpenDenyWriteReadWrite = 0x122;

Records numbered_records(int count) {
  Records records;
  char key[16];
  for (int i = 0; i < count; ++i) {
    std::snprintf(key, sizeof key, "r%06d", i);
    records[key] = std::string(80, static_cast<char>('a' + i % 26));
  }
  return records;
}

// Another process makes the change and dies right after arming its
// journal: phase 2 never runs. Answers the child's exit status.
int arm_and_die(const std::string& name, const testing::Change& change) {
  platform::fault::Plan crash;
  crash.crash_at_flush = 2;  // the flush after the arming write
  return testing::run_in_child(crash, [&] {
    pagefile::PageFile other;
    if (pagefile::open_page_file(other, name.c_str(), testing::kOpenSharedReadWrite, nullptr) != 0) return 3;
    return testing::apply_change(other, change) == 0 ? 0 : 4;
  });
}

// After its own commit a process keeps its clean pages, the ones the commit
// wrote home among them: a deny-write file, which nobody else can change,
// without reading the header again; a shared file because the header shows
// that no one else committed since (the counter one above its copy). A
// shared file that another process committed to in between drops them.
TEST(SharingProcesses, OwnCommitKeepsCleanPagesUnlessAnotherProcessCommitted) {
  struct Case {
    unsigned flags;
    bool another_commits;
    int counter_after;  // the copy's counter after the next access, from the one before the commit
  } cases[] = {{testing::kOpenSharedReadWrite, false, 2},
               {testing::kOpenSharedReadWrite, true, 4},
               {kOpenDenyWriteReadWrite, false, 1}};
  for (const Case& c : cases) {
    testing::TestFolder folder;
    const std::string name = folder.file("a.vlr");
    testing::create_file(name, numbered_records(600));
    pagefile::PageFile file;
    ASSERT_EQ(pagefile::open_page_file(file, name.c_str(), c.flags, nullptr), 0);
    ASSERT_EQ(testing::read_records(file).size(), 600u);
    pagefile::end_access(file);
    const std::int32_t counter = file.header().change_counter();

    testing::Change mine;
    mine.put["r000100x"] = "new";
    ASSERT_EQ(testing::apply_change(file, mine), 0);
    EXPECT_EQ(file.header().change_counter(), counter + 1);
    const std::uint32_t kept = file.cache().clean_count();
    EXPECT_GT(kept, 1u);
    EXPECT_EQ(file.cache().changed_count(), 0u);
    testing::Change theirs;
    theirs.put["r000200x"] = "theirs";
    if (c.another_commits) {
      const int status = testing::run_in_child(platform::fault::Plan{}, [&] {
        pagefile::PageFile other;
        if (pagefile::open_page_file(other, name.c_str(), testing::kOpenSharedReadWrite, nullptr) != 0) return 3;
        return testing::apply_change(other, theirs) == 0 && pagefile::close_page_file(other) == 0 ? 0 : 4;
      });
      ASSERT_EQ(status, 0);
    }
    ASSERT_EQ(pagefile::begin_access(file, true), pagefile::Access::kGranted);
    EXPECT_EQ(file.cache().clean_count() == kept, !c.another_commits) << c.flags;
    EXPECT_EQ(file.header().change_counter(), counter + c.counter_after) << c.flags;
    Records expected = testing::applied(numbered_records(600), mine);
    if (c.another_commits) expected = testing::applied(expected, theirs);
    EXPECT_EQ(testing::read_records(file), expected) << c.flags;
    pagefile::end_access(file);
    pagefile::close_page_file(file);
  }
}

// A reader whose caller keeps its reads coming may keep its slot from one
// read to the next, but for a few milliseconds at a time: a writer's
// commits beside a reader that pauses a millisecond between reads wait no
// longer than their own flushes take, where a slot kept for the 5000
// operations a stream may defer would hold each of them for seconds.
TEST(SharingProcesses, AReadLeaseHoldsNoCommitForLong) {
  testing::TestFolder folder;
  const std::string name = folder.file("a.vlr");
  const std::string stop = folder.file("stop");
  testing::create_file(name, numbered_records(300));
  const pid_t reader = fork();
  if (reader == 0) {
    pagefile::PageFile file;
    if (pagefile::open_page_file(file, name.c_str(), testing::kOpenSharedReadWrite, nullptr) != 0) _exit(3);
    static_cast<void>(pagefile::end_access(file));
    const OwnedRecord probe(testing::make_record("r000150", ""));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end && ::access(stop.c_str(), F_OK) != 0) {
      if (RecordTree(file).find_exact(*probe) == nullptr) _exit(4);
      if (!pagefile::access_may_stay(file)) static_cast<void>(pagefile::end_access(file));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    static_cast<void>(pagefile::end_access(file));
    static_cast<void>(pagefile::close_page_file(file));
    _exit(0);
  }
  ASSERT_GT(reader, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  pagefile::PageFile file;
  ASSERT_EQ(pagefile::open_page_file(file, name.c_str(), testing::kOpenSharedReadWrite, nullptr), 0);
  static_cast<void>(pagefile::end_access(file));
  double slowest = 0;
  for (int i = 0; i < 10; ++i) {
    testing::Change change;
    change.put["w" + std::to_string(i)] = "beside a reader";
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(testing::apply_change(file, change), 0);
    slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  static_cast<void>(pagefile::close_page_file(file));
  { std::FILE* f = std::fopen(stop.c_str(), "w"); if (f != nullptr) std::fclose(f); }
  int status = 0;
  ASSERT_EQ(waitpid(reader, &status, 0), reader);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_LT(slowest, 0.5) << "the slowest commit beside the reader took " << slowest << " s";
}

// A reader walking without pause inside a read run, on a file it opened
// read-only, keeps its slot a lease at a time; a writer's commit beside it
// waits no longer than a lease and its own flushes, whether the writer
// shares the file (and shows its update through the writer lock) or holds
// it deny-write (and shows nothing until it waits for the slots, so the
// reader takes no lease while it is open). Every read finds what every
// commit left: the records the reader looks for are always there.
TEST(SharingProcesses, AReadRunOnAReadOnlyOpenHoldsNoCommitForLong) {
  constexpr unsigned kSharedReadOnly = 0x100;
  struct Case {
    const char* writer;
    unsigned flags;
  };
  const Case cases[] = {{"shared", testing::kOpenSharedReadWrite}, {"deny-write", kOpenDenyWriteReadWrite}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.writer);
    testing::TestFolder folder;
    const std::string name = folder.file("a.vlr");
    const std::string stop = folder.file("stop");
    const std::string ready = folder.file("ready");
    testing::create_file(name, numbered_records(300));
    const pid_t reader = fork();
    if (reader == 0) {
      pagefile::PageFile file;
      if (pagefile::open_page_file(file, name.c_str(), kSharedReadOnly, nullptr) != 0) _exit(3);
      static_cast<void>(pagefile::end_access(file));
      { std::FILE* f = std::fopen(ready.c_str(), "w"); if (f != nullptr) std::fclose(f); }
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      pagefile::begin_read_run(file);
      for (int i = 0; std::chrono::steady_clock::now() < end && ::access(stop.c_str(), F_OK) != 0; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "r%06d", i % 300);
        const OwnedRecord probe(testing::make_record(key, ""));
        if (RecordTree(file).find_exact(*probe) == nullptr) _exit(4);
        if (!pagefile::read_run_may_stay(file)) static_cast<void>(pagefile::end_access(file));
      }
      pagefile::end_read_run(file);
      static_cast<void>(pagefile::close_page_file(file));
      _exit(0);
    }
    ASSERT_GT(reader, 0);
    while (::access(ready.c_str(), F_OK) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pagefile::PageFile file;
    ASSERT_EQ(pagefile::open_page_file(file, name.c_str(), c.flags, nullptr), 0);
    static_cast<void>(pagefile::end_access(file));
    double slowest = 0;
    for (int i = 0; i < 40; ++i) {
      testing::Change change;
      change.put["w" + std::to_string(i)] = "beside a reader";
      const auto start = std::chrono::steady_clock::now();
      ASSERT_EQ(testing::apply_change(file, change), 0);
      slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    static_cast<void>(pagefile::close_page_file(file));
    { std::FILE* f = std::fopen(stop.c_str(), "w"); if (f != nullptr) std::fclose(f); }
    int status = 0;
    ASSERT_EQ(waitpid(reader, &status, 0), reader);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // A lease is 2 ms; the rest is the commit's own flushes and scheduling.
    EXPECT_LT(slowest, 0.25) << "the slowest commit beside the reader took " << slowest << " s";
  }
}

TEST(SharingProcesses, DenyWriteRereadsTheHeaderAfterAnAbandonedUpdate) {
  testing::TestFolder folder;
  const std::string name = folder.file("a.vlr");
  testing::create_file(name, numbered_records(300));
  pagefile::PageFile file;
  ASSERT_EQ(pagefile::open_page_file(file, name.c_str(), kOpenDenyWriteReadWrite, nullptr), 0);
  pagefile::end_access(file);
  pagefile::begin_update(file);
  RecordTree(file).insert(testing::make_record("r000050x", "abandoned"));
  abandon(file);
  EXPECT_EQ(file.cache().clean_count() + file.cache().changed_count(), 0u);
  EXPECT_FALSE(file.header().valid());
  ASSERT_EQ(pagefile::begin_access(file, true), pagefile::Access::kGranted);  // reads the header again
  EXPECT_TRUE(file.header().valid());
  EXPECT_EQ(testing::read_records(file), numbered_records(300));
  EXPECT_TRUE(check_record_tree(file).ok());
  pagefile::end_update(file);
  pagefile::close_page_file(file);
}

// A process that read the file before another one armed a commit and died
// finds the journal although the change counter did not move (a commit arms
// its journal in the old header), and settles it before its own update: the
// other's commit stands, and its own comes on top.
VLR_BEGIN_GCC_STRING_RESTRICT
TEST(SharingProcesses, AJournalArmedByAnotherProcessIsSettledBeforeAnUpdate) {
  testing::TestFolder folder;
  const std::string name = folder.file("a.vlr");
  testing::create_file(name, numbered_records(300));
  pagefile::PageFile file;
  ASSERT_EQ(pagefile::open_page_file(file, name.c_str(), testing::kOpenSharedReadWrite, nullptr), 0);
  ASSERT_EQ(testing::read_records(file), numbered_records(300));
  pagefile::end_access(file);

  testing::Change theirs;
  for (int i = 0; i < 300; i += 3) theirs.put["r" + std::to_string(100000 + i) + "x"] = "theirs";
  ASSERT_EQ(arm_and_die(name, theirs), platform::fault::kCrashExitCode);

  testing::Change mine;
  mine.put["r000150y"] = "mine";
  ASSERT_EQ(testing::apply_change(file, mine), 0);
  pagefile::close_page_file(file);
  Records state;
  ASSERT_EQ(testing::check_file(name, state), "");
  EXPECT_EQ(state, testing::applied(testing::applied(numbered_records(300), theirs), mine));
}
VLR_END_GCC_STRING_RESTRICT

// An updater whose settling of another's armed journal fails (its first
// write fails) reads on through the journal, and its commit, which would
// overwrite the journal, is refused: the other's commit stands alone.
VLR_BEGIN_GCC_STRING_RESTRICT
TEST(SharingProcesses, AnUpdateOverAJournalThatCouldNotBeSettledIsRefused) {
  testing::TestFolder folder;
  const std::string name = folder.file("a.vlr");
  testing::create_file(name, numbered_records(300));
  testing::Change theirs;
  for (int i = 0; i < 300; i += 3) theirs.put["r" + std::to_string(100000 + i) + "x"] = "theirs";
  ASSERT_EQ(arm_and_die(name, theirs), platform::fault::kCrashExitCode);

  platform::fault::Plan failing;
  failing.fail_write = 1;  // the settling's first write
  testing::Change mine;
  mine.put["r000150y"] = "mine";
  const int status = testing::run_in_child(failing, [&] {
    pagefile::PageFile file;
    if (pagefile::open_page_file(file, name.c_str(), testing::kOpenSharedReadWrite, nullptr) != 0) return 3;
    if (pagefile::end_access(file) != 0) return 4;
    const int result = testing::apply_change(file, mine);
    pagefile::close_page_file(file);
    return result == host::to_int(host::HostError::kAccessDenied) ? 10 : 11;
  });
  EXPECT_EQ(status, 10);
  Records state;
  ASSERT_EQ(testing::check_file(name, state), "");
  EXPECT_EQ(state, testing::applied(numbered_records(300), theirs));
}
VLR_END_GCC_STRING_RESTRICT

// A reader that found another's armed journal reads through it for the
// whole of its operation. An updater settling the journal meanwhile copies
// it home without disturbing the reader, but the journal lies beyond the
// logical end, so the cut at its close must wait for the reader to leave.
TEST(SharingProcesses, TheCutAtCloseWaitsForAReaderFollowingASettledJournal) {
  testing::TestFolder folder;
  const std::string name = folder.file("a.vlr");
  testing::create_file(name, numbered_records(600));
  testing::Change theirs;
  for (int i = 0; i < 600; i += 2) {
    char key[16];
    std::snprintf(key, sizeof key, "r%06d", i);
    theirs.put[key] = std::string(80, 'z');
  }
  ASSERT_EQ(arm_and_die(name, theirs), platform::fault::kCrashExitCode);

  int inside[2], go[2];
  ASSERT_EQ(pipe(inside), 0);
  ASSERT_EQ(pipe(go), 0);
  pid_t reader = fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    pagefile::install_corruption_reporter(&pagefile::thread_file_error_reporter());
    pagefile::PageFile file;
    // The open's access finds the journal and, reading, follows it.
    if (pagefile::open_page_file(file, name.c_str(), testing::kOpenSharedReadWrite, nullptr) != 0) _exit(2);
    char byte = 1;
    if (write(inside[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1) _exit(3);
    // Long enough for the updater's close to have cut the file, were it not kept out.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int found = 0;
    try {
      if (testing::read_records(file) != testing::applied(numbered_records(600), theirs)) found = 4;
    } catch (const pagefile::DataCorruption& corruption) {
      std::fprintf(stderr, "the reader met corruption %d\n", corruption.number());
      found = 5;
    }
    pagefile::end_access(file);
    _exit(found);
  }
  char byte = 0;
  ASSERT_EQ(read(inside[0], &byte, 1), 1);

  pagefile::PageFile file;
  ASSERT_EQ(pagefile::open_page_file(file, name.c_str(), testing::kOpenSharedReadWrite, nullptr), 0);
  pagefile::end_access(file);
  pagefile::begin_update(file);
  ASSERT_EQ(pagefile::begin_access(file, true), pagefile::Access::kGranted);  // settles the journal: forward
  ASSERT_FALSE(file.header().journal_pending());
  ASSERT_EQ(pagefile::end_update(file), 0);
  ASSERT_EQ(write(go[1], &byte, 1), 1);
  pagefile::truncate_to_end(file);
  EXPECT_EQ(file_length(file), pagefile::logical_end(file.header()));
  int status = 0;
  waitpid(reader, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  pagefile::close_page_file(file);
  for (int fd : {inside[0], inside[1], go[0], go[1]}) close(fd);
  Records state;
  ASSERT_EQ(testing::check_file(name, state), "");
  EXPECT_EQ(state, testing::applied(numbered_records(600), theirs));
}

// Writers insert and readers scan for a bounded time; every successful
// insert is there at the end, no reader ever meets a corruption or sees the
// count go back, and the tree checks clean.
TEST(SharingProcesses, WritersAndReadersShareOneFile) {
  testing::TestFolder folder;
  const std::string name = folder.file("a.vlr");
  testing::create_file(name, numbered_records(50));
  constexpr int kWriters = 3;
  constexpr int kReaders = 3;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);

  int counts[2];
  ASSERT_EQ(pipe(counts), 0);
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters + kReaders; ++w) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child != 0) {
      children.push_back(child);
      continue;
    }
    pagefile::install_corruption_reporter(&pagefile::thread_file_error_reporter());
    close(counts[0]);
    pagefile::PageFile file;
    if (pagefile::open_page_file(file, name.c_str(), testing::kOpenSharedReadWrite, nullptr) != 0) _exit(2);
    pagefile::end_access(file);
    int done = 0;
    std::size_t seen = 0;
    try {
      for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
        if (w < kWriters) {
          testing::Change change;
          char key[32];
          std::snprintf(key, sizeof key, "w%d-%06d", w, i);
          change.put[key] = std::string(40 + i % 50, 'w');
          if (testing::apply_change(file, change) == 0) ++done;
        } else {
          if (pagefile::begin_access(file, true) != pagefile::Access::kGranted) _exit(3);
          std::size_t now = testing::read_records(file).size();
          if (!check_record_tree(file).ok()) _exit(4);
          pagefile::end_access(file);
          if (now < seen) _exit(5);
          seen = now;
          ++done;
        }
      }
    } catch (const pagefile::DataCorruption&) {
      _exit(6);
    }
    pagefile::close_page_file(file);
    const int report[2] = {w < kWriters ? 1 : 0, done};
    ssize_t unused = write(counts[1], report, sizeof report);
    (void)unused;
    _exit(w < kWriters ? 10 : 11);
  }
  close(counts[1]);
  for (std::size_t i = 0; i < children.size(); ++i) {
    int status = 0;
    waitpid(children[i], &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "child " << i;
    ASSERT_EQ(WEXITSTATUS(status), i < kWriters ? 10 : 11) << "child " << i;
  }
  int inserted = 0, scans = 0, reports = 0;
  int report[2];
  while (read(counts[0], report, sizeof report) == sizeof report) {
    (report[0] == 1 ? inserted : scans) += report[1];
    ++reports;
  }
  close(counts[0]);
  ASSERT_EQ(reports, kWriters + kReaders);
  EXPECT_GT(inserted, 0);
  EXPECT_GT(scans, 0);

  Records state;
  ASSERT_EQ(testing::check_file(name, state), "");
  EXPECT_EQ(static_cast<int>(state.size()), 50 + inserted);
}

}  // namespace
}  // namespace vlr::tree
