// Updates that change more pages than memory allows: the changed pages past
// their budget wait in a temporary file, come back whenever they are needed,
// and reach the data file at the commit; the temporary file goes whatever
// way the update ends.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "pagefile/pagefile.h"
#include "pagefile/sharing.h"
#include "platform/fault.h"
#include "tree/commit_testing.h"
#include "tree/recordtree.h"
#include "tree/tree_testing.h"

namespace vlr::tree {
namespace {

using testing::data_of;
using testing::make_probe;
using testing::make_record;

// A little room for changed pages: a few hundred kilobytes of them.
constexpr pagefile::CacheSettings kTightBudget{.clean_ceiling = 256 * 1024, .clean_floor = 0,
                                     .changed_budget = 128 * 1024};
constexpr int kRecords = 4000;

std::string key_for(int n) {
  char key[16];
  std::snprintf(key, sizeof key, "k%07d", n);
  return key;
}

std::string data_for(int n) { return std::string(150, static_cast<char>('a' + n % 26)) + key_for(n); }

// The spill file has no name: it is known by its inode while a descriptor
// of the process holds it, and gone when none does.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
};

FileIdentity identity_of(const std::string& path) {
  struct stat info;
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return {};
  return {info.st_dev, info.st_ino};
}

bool exists(const FileIdentity& file) {
  if (file.inode == 0) return false;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    struct stat info;
    if (::stat(entry.path().c_str(), &info) == 0 && info.st_dev == file.device && info.st_ino == file.inode) {
      return true;
    }
  }
  return false;
}

// TMPDIR points at a folder of the test's own while it runs.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(const std::string& path) : path_(path) {
    std::filesystem::create_directories(path_);
    if (const char* saved = std::getenv("TMPDIR")) saved_ = saved;
    had_ = std::getenv("TMPDIR") != nullptr;
    ::setenv("TMPDIR", path_.c_str(), 1);
  }
  ~TemporaryFolder() {
    if (had_) {
      ::setenv("TMPDIR", saved_.c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  bool empty() const { return std::filesystem::is_empty(path_); }

 private:
  std::string path_;
  std::string saved_;
  bool had_ = false;
};

class BigUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::corruption_number([] {});  // arms the trap
    ASSERT_EQ(pagefile::open_page_file(file_, path_.c_str(), testing::kOpenCreateSharedReadWrite, nullptr), 0);
    pagefile::end_access(file_);
  }
  void TearDown() override { platform::fault::clear(); }

  // Inserts every record in one update, out of order, left open.
  void insert_all(const std::string& prefix = "") {
    pagefile::begin_update(file_);
    RecordTree tree(file_);
    for (int i = 0; i < kRecords; ++i) {
      const int n = (i * 7919) % kRecords;
      tree.insert(make_record(prefix + key_for(n), data_for(n)));
    }
  }
  // Every record as it should be, each looked up.
  void expect_all(pagefile::PageFile& file) {
    RecordTree tree(file);
    for (int n = 0; n < kRecords; ++n) {
      pagefile::StoredRecord* record = tree.find_exact(*make_probe(key_for(n)));
      ASSERT_NE(record, nullptr) << n;
      ASSERT_EQ(data_of(*record), data_for(n));
    }
  }
  // Closes the file and checks it as another opening of it finds it.
  void expect_all_after_closing() {
    ASSERT_EQ(pagefile::close_page_file(file_), 0);
    pagefile::PageFile again;
    ASSERT_EQ(pagefile::open_page_file(again, path_.c_str(), testing::kOpenSharedReadWrite, nullptr), 0);
    expect_all(again);
    pagefile::end_access(again);
    pagefile::close_page_file(again);
  }
  pagefile::SpillFile& spill() { return file_.cache().spill_file(); }

  testing::TestFolder folder_;
  TemporaryFolder temporary_{folder_.file("tmp")};
  std::string path_ = folder_.file("big.vlr");
  pagefile::PageFile file_{kTightBudget};
};

TEST_F(BigUpdateTest, SpilledPagesComeBackAndReachTheFile) {
  insert_all();
  ASSERT_GT(spill().images(), 50u);
  const FileIdentity spill_name = identity_of(spill().open_path());
  EXPECT_TRUE(exists(spill_name));
  EXPECT_TRUE(temporary_.empty());
  EXPECT_LE(file_.cache().changed_bytes(), 2 * kTightBudget.changed_budget + 64 * 16 * 1024);
  expect_all(file_);  // read back through the spill file
  ASSERT_EQ(pagefile::end_update(file_), 0);
  EXPECT_EQ(spill().images(), 0u);
  EXPECT_FALSE(exists(spill_name));
  expect_all_after_closing();
}

TEST_F(BigUpdateTest, TheTemporaryFileGoesOnEveryWayOut) {
  struct Case {
    const char* name;
    std::function<void(pagefile::PageFile&)> end;
  } cases[] = {
      {"commit", [](pagefile::PageFile& f) { EXPECT_EQ(pagefile::end_update(f), 0); }},
      {"abandon", [](pagefile::PageFile& f) { abandon(f); }},
      {"a commit whose write fails",
       [](pagefile::PageFile& f) {
         // No more spilling, so that the first write is the data file's.
         f.cache().set_settings({});
         platform::fault::set_plan({.fail_write = 1});
         EXPECT_NE(pagefile::end_update(f), 0);
         platform::fault::clear();
         f.cache().set_settings(kTightBudget);
       }},
      {"the cache dropped",
       [](pagefile::PageFile& f) {
         f.drop_all();
         f.sharing().changed = false;
         pagefile::end_update(f);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    insert_all(c.name);
    const FileIdentity spill_name = identity_of(spill().open_path());
    ASSERT_TRUE(exists(spill_name));
    c.end(file_);
    EXPECT_FALSE(exists(spill_name));
    EXPECT_FALSE(spill().is_open());
  }
  FileIdentity spill_name;
  {
    pagefile::PageFile gone(kTightBudget);
    ASSERT_EQ(pagefile::open_page_file(gone, path_.c_str(), testing::kOpenSharedReadWrite, nullptr), 0);
    pagefile::end_access(gone);
    pagefile::begin_update(gone);
    RecordTree tree(gone);
    for (int n = 0; n < kRecords; ++n) tree.insert(make_record("owner" + key_for(n), data_for(n)));
    spill_name = identity_of(gone.cache().spill_file().open_path());
    ASSERT_TRUE(exists(spill_name));
    gone.sharing().changed = false;  // its owner goes without a commit
  }
  EXPECT_FALSE(exists(spill_name));
}

// Pages of an enciphered file never lie readable in the spill file, and a
// process killed while it spills leaves nothing in the temporary folder.
TEST_F(BigUpdateTest, TheSpillFileOfAnEncipheredFileHoldsNoPlainText) {
  const std::string secret = folder_.file("secret.vlr");
  const std::string marker = "confidential:";
  auto insert_secrets = [&](pagefile::PageFile& file, const std::string& prefix) {
    pagefile::begin_update(file);
    RecordTree tree(file);
    for (int n = 0; n < kRecords; ++n) {
      char data[64];
      std::snprintf(data, sizeof data, "%s%07d the quick brown fox %d", marker.c_str(), n, n * 7919);
      tree.insert(make_record(prefix + key_for((n * 7919) % kRecords), data));
    }
  };
  {
    pagefile::PageFile file(kTightBudget);
    ASSERT_EQ(pagefile::open_page_file(file, secret.c_str(), testing::kOpenCreateSharedReadWrite, "owner's word"), 0);
    pagefile::end_access(file);
    insert_secrets(file, "");
    pagefile::SpillFile& spilled = file.cache().spill_file();
    ASSERT_GT(spilled.images(), 10u);
    const std::string bytes = testing::file_bytes(spilled.open_path());
    EXPECT_GT(bytes.size(), 10u * 256);
    EXPECT_EQ(bytes.find(marker), std::string::npos);
    EXPECT_EQ(bytes.find("quick brown"), std::string::npos);
    EXPECT_TRUE(temporary_.empty());
    ASSERT_EQ(pagefile::end_update(file), 0);  // and the images come back whole
    ASSERT_EQ(pagefile::close_page_file(file), 0);
  }
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    pagefile::PageFile file(kTightBudget);
    if (pagefile::open_page_file(file, secret.c_str(), testing::kOpenSharedReadWrite, "owner's word") != 0) ::_exit(1);
    pagefile::end_access(file);
    insert_secrets(file, "killed");
    const char spilled = file.cache().spill_file().images() > 0 ? 'y' : 'n';
    if (::write(ready[1], &spilled, 1) != 1) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char spilled = 0;
  ASSERT_EQ(::read(ready[0], &spilled, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(spilled, 'y');
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(temporary_.empty());
}

// A temporary file that cannot be written costs memory, never changes.
TEST_F(BigUpdateTest, ASpillThatFailsKeepsThePagesInMemory) {
  platform::fault::set_plan({.fail_write = 1});
  insert_all();
  platform::fault::clear();
  EXPECT_EQ(spill().images(), 0u);
  EXPECT_GT(file_.cache().changed_bytes(), 4 * kTightBudget.changed_budget);
  expect_all(file_);
  ASSERT_EQ(pagefile::end_update(file_), 0);
  expect_all_after_closing();
}

}  // namespace
}  // namespace vlr::tree
