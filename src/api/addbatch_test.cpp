// Adds outside a transaction commit in batches: what another process sees
// and when, what a crash loses, and a batch's failed commit reported.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/api_testing.h"
#include "pagefile/pagefile.h"
#include "pagefile/sharing.h"
#include "platform/scratch_folder_testing.h"
#include "tables/tablecheck.h"
#include "tree/filecheck.h"
#include "vellanor/vellanor.h"

namespace vlr::api {
namespace {

using api::testing::Peer;

const char* const kRows = R"({
  "fields": [{"name": "ID", "type": "LONG"}, {"name": "NAME", "type": "STRING", "size": 40}],
  "keys": [
    {"name": "BY_ID", "components": [{"field": "ID"}]},
    {"name": "BY_NAME", "components": [{"field": "NAME"}], "flags": ["duplicates"]}
  ]
})";

// Pages, tree and every table of the file sound, as vlr check reads them.
bool passes_check(const std::string& path) {
  if (!tree::check_data_file(path.c_str()).ok()) return false;
  pagefile::PageFile file;
  if (tree::open_for_check(file, path.c_str(), nullptr) != 0) return false;
  const bool ok = tables::check_tables(file).ok();
  static_cast<void>(pagefile::end_access(file));
  static_cast<void>(pagefile::close_page_file(file));
  return ok;
}

void add_rows(Table& table, int first, int count) {
  for (int i = first; i < first + count; ++i) {
    Record r = table.new_record();
    r["ID"] = i;
    r["NAME"] = "name " + std::to_string(i % 31);
    table.add(r);
  }
}

class AddBatches : public ::testing::Test {
 protected:
  void SetUp() override { File::open(path_, {.create = true}).create("ROWS", Schema::from_json(kRows)); }

  // The steps of a peer that reads the table: the first opens it, before a
  // batch waits (an open or a close in another process waits for the
  // writer lock, and so for a waiting batch); each further one counts its
  // records, which waits for no one.
  std::vector<std::function<std::string()>> reader_steps(int counts) {
    std::vector<std::function<std::string()>> steps = {[this] {
      reader_.emplace(File::open(path_, {.access = v1::Access::kReadOnly}).table("ROWS"));
      return std::string("open");
    }};
    for (int i = 0; i < counts; ++i) steps.push_back([this] { return std::to_string(reader_->size()); });
    return steps;
  }

  std::optional<Table> reader_;  // the peer's

  platform::testing::ScratchFolder folder_;
  const std::string path_ = folder_.file("rows.vlr");
};

// Another process sees a batch once it commits: at its limit, at the next
// call of any other kind (a read here), at File::flush(); with one add per
// commit, at once.
TEST_F(AddBatches, AnotherProcessSeesEachBatchOnceItCommits) {
  Peer peer(reader_steps(6));
  ASSERT_EQ(peer.next(), "open");
  const std::chrono::hours never(1);
  File file = File::open(path_, {.adds_per_commit = 100, .batch_wait = never});
  Table rows = file.table("ROWS");
  add_rows(rows, 1, 99);
  EXPECT_EQ(peer.next(), "0");  // the batch waits, and the reader is not held up
  add_rows(rows, 100, 1);
  EXPECT_EQ(peer.next(), "100");  // its hundredth add committed it
  add_rows(rows, 101, 5);
  EXPECT_EQ(rows.get("BY_ID", 103).value()["ID"].as_int(), 103);  // a read commits the batch first
  EXPECT_EQ(peer.next(), "105");
  add_rows(rows, 106, 5);
  file.flush();
  EXPECT_EQ(peer.next(), "110");
  Table each = File::open(path_, {.adds_per_commit = 1}).table("ROWS");
  add_rows(each, 111, 1);
  EXPECT_EQ(peer.next(), "111");
  {
    Table closing = File::open(path_).table("ROWS");
    add_rows(closing, 112, 3);
  }
  EXPECT_EQ(peer.next(), "114");  // and so does the table's close
}

// A batch's time: the first add after batch_wait commits what waits.
TEST_F(AddBatches, ABatchCommitsAtTheFirstAddAfterItsTime) {
  Peer peer(reader_steps(2));
  ASSERT_EQ(peer.next(), "open");
  Table rows = File::open(path_, {.batch_wait = std::chrono::milliseconds(300)}).table("ROWS");
  add_rows(rows, 1, 3);
  EXPECT_EQ(peer.next(), "0");
  ::usleep(350 * 1000);
  add_rows(rows, 4, 1);
  EXPECT_EQ(peer.next(), "4");
}

// kill -9 while a batch waits: the batches committed stay, the waiting one
// is lost, and the file passes the check. A reader of another process saw
// the committed ones while the batch waited.
TEST_F(AddBatches, AKilledProcessLosesAtMostTheWaitingBatch) {
  constexpr int kAdds = 2500;
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  char x = 0;
  if (child == 0) {
    ::close(ready[0]);
    ::close(go[1]);
    try {
      Table rows = File::open(path_).table("ROWS");
      if (::read(go[0], &x, 1) != 1) ::_exit(1);  // once the reader has its table open
      add_rows(rows, 1, kAdds);
    } catch (...) {
      ::_exit(1);
    }
    (void)!::write(ready[1], "x", 1);
    ::pause();  // the batch waits, holding the writer lock, until the kill
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(go[0]);
  std::optional<Table> reader(File::open(path_, {.access = v1::Access::kReadOnly}).table("ROWS"));
  ASSERT_EQ(::write(go[1], "x", 1), 1);
  ASSERT_EQ(::read(ready[0], &x, 1), 1);
  ::close(ready[0]);
  ::close(go[1]);
  const std::uint64_t seen = reader->size();
  EXPECT_GE(seen, static_cast<std::uint64_t>(kAdds - 999));  // at most one batch of 1,000 waits
  EXPECT_LE(seen, static_cast<std::uint64_t>(kAdds));
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  reader.reset();
  {
    Table rows = File::open(path_).table("ROWS");
    EXPECT_EQ(rows.size(), seen);
    EXPECT_EQ(rows.entries("BY_NAME"), seen);
    EXPECT_TRUE(rows.get("BY_ID", static_cast<std::int32_t>(seen)).has_value());
    EXPECT_FALSE(rows.get("BY_ID", static_cast<std::int32_t>(seen + 1)).has_value());
  }
  EXPECT_TRUE(passes_check(path_));
}

// A batch whose commit fails (the file may not grow) is thrown, once, to
// the add that ended it, naming how many adds it lost; the batches before
// it stay, and the file passes the check.
TEST_F(AddBatches, ABatchsFailedCommitIsThrownToTheCaller) {
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {256 * 1024, 256 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::string said = "none";
    int added = 0;
    try {
      Table rows = File::open(path_, {.adds_per_commit = 500, .batch_wait = std::chrono::hours(1)}).table("ROWS");
      for (added = 0; added < 100000; ++added) add_rows(rows, added + 1, 1);
    } catch (const Error& failure) {
      said = std::to_string(added + 1) + " " + failure.what();
    }
    (void)!::write(report[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(report[1]);
  std::string said;
  char buffer[512];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
  ::close(report[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_NE(said, "none");
  const int failed_at = std::stoi(said);
  EXPECT_EQ(failed_at % 500, 0) << said;  // the add that ended a batch
  EXPECT_NE(said.find("the commit of a batch of 500 adds failed"), std::string::npos) << said;
  const std::uint64_t kept = File::open(path_).table("ROWS").size();
  EXPECT_EQ(kept, static_cast<std::uint64_t>(failed_at - 500));
  EXPECT_TRUE(passes_check(path_));
}

}  // namespace
}  // namespace vlr::api
