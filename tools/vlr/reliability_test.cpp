// The reliability runs, with real processes on real files: a crash loop that
// kills vlr import at random moments and a soak of several processes writing
// and reading one table. Both run briefly in every test run; longer runs for
// the figures come from the environment (scripts/crashloop, scripts/soak):
//   VLR_CRASH_LOOP_RUNS   crash loop runs (3)
//   VLR_CRASH_LOOP_ROWS   rows of the CSV it imports (2000)
//   VLR_SOAK_SECONDS      how long the soak's processes work (3)
//   VLR_SOAK_PROCESSES    how many of them (8)
// Each run prints one line of figures on standard error.
#include <gtest/gtest.h>

#include "tool_testing.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "entry/driver.h"
#include "host/blocks.h"
#include "platform/falsewarnings.h"
#include "program/declare.h"

namespace {

using vlrtool::testing::run_tool;
using vlrtool::testing::slurp;
using vlrtool::testing::ToolRun;

int from_environment(const char* name, int otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::atoi(value) : otherwise;
}

constexpr std::intptr_t kShared = 0x42;

program::FileDeclaration rows_declaration(const std::string& file) {
  program::FileDeclaration d(file + "\\!ROWS");
  d.option_bits(kOptionCreate);
  d.field({.label = "ID"});
  d.field({.label = "NAME", .type = host::type::kString, .element_size = 24});
  d.field({.label = "GROUP", .type = host::type::kLong});
  d.key({.name = "BY_ID", .components = {program::ascending(1)}});
  d.key({.name = "BY_NAME", .components = {program::ascending(2)}, .flags = kKeyDuplicates | kKeyNoCase});
  d.key({.name = "BY_GROUP", .components = {program::descending(3), program::ascending(1)}});
  d.memo({.name = "NOTE", .size = 400});
  return d;
}

class Reliability : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "vlr-reliability-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    data_ = folder_ + "/rows.vlr";
    table_ = data_ + "\\!ROWS";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  void create_table() {
    vlr::entry::vlr_library_start();
    {
      program::DeclaredFile rows(rows_declaration(data_));
      ASSERT_EQ(rows.run(host::Op::kCreate).error, 0);
    }
    vlr::entry::vlr_library_end();
  }

  ToolRun run(std::vector<std::string> args) { return run_tool(std::move(args), folder_); }

  std::string folder_, data_, table_;
};

// ---- the crash loop --------------------------------------------------------

// The CSV's rows, and the same rows as vlr dump --format csv prints them.
struct Csv {
  std::vector<std::string> imported;
  std::vector<std::string> dumped;
};

Csv make_csv(int rows) {
  Csv csv;
  for (int i = 1; i <= rows; ++i) {
    const std::string name = "row" + std::to_string(i * 7919 % 100000);
    const std::string group = std::to_string(i % 13);
    const std::string note = i % 5 == 0 ? std::string(static_cast<std::size_t>(i % 300), 'n') : "";
    csv.imported.push_back(std::to_string(i) + "," + name + "," + group + "," + note);
    csv.dumped.push_back(std::to_string(i) + "," + name + "," + group + "," + note);
  }
  return csv;
}

// Kills vlr import at a random moment, again and again, each time on a new
// table: after every kill the file must check sound and hold exactly the
// first rows of the CSV, in order, as many as it counts.
TEST_F(Reliability, ImportKilledAtRandomKeepsAPrefixOfItsRows) {
  const int runs = from_environment("VLR_CRASH_LOOP_RUNS", 3);
  const int kRows = from_environment("VLR_CRASH_LOOP_ROWS", 2000);
  create_table();
  const std::string empty = slurp(data_);
  const Csv csv = make_csv(kRows);
  const std::string csv_name = folder_ + "/rows.csv";
  {
    std::ofstream out(csv_name);
    out << "ID,NAME,GROUP,NOTE\n";
    for (const std::string& row : csv.imported) out << row << "\n";
  }
  // One whole import tells how long the kills may wait.
  const auto started = std::chrono::steady_clock::now();
  ToolRun whole = run({"import", table_, "--from", csv_name});
  const auto whole_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - started).count();
  ASSERT_EQ(whole.status, 0) << whole.err;
  ASSERT_EQ(run({"count", table_}).out, std::to_string(kRows) + "\n");

  std::mt19937 random(static_cast<std::uint32_t>(from_environment("VLR_CRASH_LOOP_SEED", 7)));
  int killed = 0, none = 0, all = 0, pending = 0;
  for (int i = 0; i < runs; ++i) {
    std::ofstream(data_, std::ios::binary | std::ios::trunc) << empty;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(99);
      // Every other run maintains the keys; the others append and build.
      execl(VLR_TOOL_PATH, VLR_TOOL_PATH, "import", table_.c_str(), "--from", csv_name.c_str(),
            i % 2 == 0 ? "--append" : "--maintain-keys", static_cast<char*>(nullptr));
      _exit(98);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % (whole_ms + whole_ms / 10 + 1)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (WIFSIGNALED(status)) ++killed;

    ToolRun check = run({"check", data_});
    ASSERT_EQ(check.status, 0) << "run " << i << ": " << check.out;
    if (check.out.find("journal pending") != std::string::npos) ++pending;
    ToolRun count = run({"count", table_});
    ASSERT_EQ(count.status, 0) << "run " << i << ": " << count.err;
    const int rows = std::stoi(count.out);
    ASSERT_LE(rows, kRows);
    if (rows == 0) ++none;
    if (rows == kRows) ++all;
    std::string expected = "record,ID,NAME,GROUP,NOTE\n";
    // Killed while appending, the key may lack the rows after its mark: those
    // are read in record order.
    ToolRun dump = i % 2 == 0 ? run({"dump", table_, "--format", "csv"})
                              : run({"dump", table_, "--key", "BY_ID", "--format", "csv"});
    ASSERT_EQ(dump.status, 0) << dump.err;
    std::string got;
    for (std::size_t at = dump.out.find('\n') + 1; at < dump.out.size();) {
      const std::size_t end = dump.out.find('\n', at);
      const std::string line = dump.out.substr(at, end - at);
      got += line.substr(line.find(',') + 1) + "\n";  // without the record number
      at = end + 1;
    }
    for (int r = 0; r < rows; ++r) expected += csv.dumped[static_cast<std::size_t>(r)] + "\n";
    ASSERT_EQ("record,ID,NAME,GROUP,NOTE\n" + got, expected) << "run " << i << ": " << rows << " rows";
  }
  std::fprintf(stderr, "crash loop: %d runs, %d killed, %d with no row, %d with every row, "
               "%d with a journal pending; every check sound, every count a prefix\n",
               runs, killed, none, all, pending);
}

// ---- the soak --------------------------------------------------------------

struct Tally {
  std::int64_t added = 0, deleted = 0, rewritten = 0, reads = 0, scans = 0;
};

// One soak process: adds rows numbered from its own base, deletes and
// rewrites some of its own, reads its own back by key and scans the table.
// Answers 0 or the step that went wrong; its tally goes to `out`.
VLR_BEGIN_GCC_STRING_RESTRICT
int soak_worker(const std::string& file, int worker, std::time_t until, const std::string& out) {
  vlr::entry::vlr_library_start();
  Tally tally;
  int failed = 0;
  {
    program::DeclaredFile rows(rows_declaration(file));
    if (rows.run(host::Op::kOpen, {}, {kShared}).error != 0) failed = 1;
    std::mt19937 random(static_cast<std::uint32_t>(worker));
    std::vector<std::int32_t> mine;
    std::int32_t next = 1000000 * (worker + 1);
    while (failed == 0 && std::time(nullptr) < until) {
      const unsigned choice = random() % 10;
      std::uint8_t* r = rows.record();
      if (choice < 5 || mine.empty()) {
        std::int32_t id = next++;
        std::memcpy(r, &id, 4);
        std::snprintf(reinterpret_cast<char*>(r + 4), 25, "%-24s", ("w" + std::to_string(id % 977)).c_str());
        std::int32_t group = static_cast<std::int32_t>(random() % 50);
        std::memcpy(r + 28, &group, 4);
        std::memset(rows.table()->memos[0].buffer, ' ', 400);
        if (rows.run(host::Op::kAdd).error != 0) failed = 2;
        mine.push_back(id);
        ++tally.added;
      } else if (choice < 9) {
        // Read one of its own rows back by its key; sometimes change or delete it.
        const std::size_t pick = random() % mine.size();
        std::int32_t id = mine[pick];
        std::memcpy(r, &id, 4);
        program::Result got = rows.run_on_key(host::Op::kGetByKey, 0);
        std::int32_t read_id = 0;
        std::memcpy(&read_id, r, 4);
        if (got.error != 0 || read_id != id) failed = 3;
        ++tally.reads;
        if (failed == 0 && choice == 7) {
          std::int32_t group = static_cast<std::int32_t>(random() % 50);
          std::memcpy(r + 28, &group, 4);
          if (rows.run(host::Op::kPut).error != 0) failed = 4;
          ++tally.rewritten;
        } else if (failed == 0 && choice == 8) {
          if (rows.run(host::Op::kDelete).error != 0) failed = 5;
          mine[pick] = mine.back();
          mine.pop_back();
          ++tally.deleted;
        }
      } else {
        // A scan of the whole table in record order.
        rows.run(host::Op::kSetFile);
        while (rows.run(host::Op::kNext).error == 0) {
        }
        ++tally.scans;
      }
    }
  }
  vlr::entry::vlr_library_end();
  std::ofstream(out) << tally.added << " " << tally.deleted << " " << tally.rewritten << " "
                     << tally.reads << " " << tally.scans << "\n";
  return failed;
}
VLR_END_GCC_STRING_RESTRICT

// Several processes write and read one table at once; at the end the table
// holds exactly what they say they left, and it checks sound.
TEST_F(Reliability, ProcessesWritingAndReadingOneTableKeepExactCounts) {
  const int processes = from_environment("VLR_SOAK_PROCESSES", 8);
  const int seconds = from_environment("VLR_SOAK_SECONDS", 3);
  create_table();
  const std::time_t until = std::time(nullptr) + seconds;
  std::vector<pid_t> children;
  for (int w = 0; w < processes; ++w) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(soak_worker(data_, w, until, folder_ + "/tally" + std::to_string(w)));
    children.push_back(child);
  }
  Tally total;
  for (int w = 0; w < processes; ++w) {
    int status = -1;
    ASSERT_EQ(waitpid(children[static_cast<std::size_t>(w)], &status, 0), children[static_cast<std::size_t>(w)]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "process " << w << ": " << status;
    Tally t;
    std::ifstream(folder_ + "/tally" + std::to_string(w)) >> t.added >> t.deleted >> t.rewritten >> t.reads >> t.scans;
    total.added += t.added;
    total.deleted += t.deleted;
    total.rewritten += t.rewritten;
    total.reads += t.reads;
    total.scans += t.scans;
  }
  ToolRun check = run({"check", data_});
  EXPECT_EQ(check.status, 0) << check.out;
  const std::string count = run({"count", table_}).out;
  EXPECT_EQ(count, std::to_string(total.added - total.deleted) + "\n");
  std::fprintf(stderr, "soak: %d processes for %d s: %lld added, %lld deleted, %lld rewritten, "
               "%lld read back by key, %lld scans; %s rows counted, %lld expected; check %s\n",
               processes, seconds, static_cast<long long>(total.added), static_cast<long long>(total.deleted),
               static_cast<long long>(total.rewritten), static_cast<long long>(total.reads),
               static_cast<long long>(total.scans), count.substr(0, count.size() - 1).c_str(),
               static_cast<long long>(total.added - total.deleted), check.status == 0 ? "sound" : "DAMAGED");
}

}  // namespace
