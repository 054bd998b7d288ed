// Threads of one process reading at once: several threads walk and look up
// the same table and different tables of one open file, each through its
// own Table, while a thread of the process and another process write; every
// walk sees every record once, in its key's order, never torn, and the
// writers are never starved.
#include "vellanor/vellanor.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/scratch_folder_testing.h"

namespace vlr {
namespace {

using namespace std::chrono_literals;

constexpr int kRecords = 1500;

// A and B are always written together: a record whose two differ is torn.
const char* const kPairs = R"({
  "fields": [{"name": "ID", "type": "LONG"}, {"name": "NAME", "type": "STRING", "size": 12},
             {"name": "A", "type": "LONG"}, {"name": "B", "type": "LONG"},
             {"name": "PAD", "type": "STRING", "size": 80}],
  "keys": [{"name": "BY_ID", "components": [{"field": "ID"}]},
           {"name": "BY_NAME", "components": [{"field": "NAME"}], "flags": ["duplicates"]}]})";

// Names that are not in ID order, each about twice.
std::string name_of(int id) {
  std::string name = "N";
  name += std::to_string((id * 7919) % (kRecords / 2));
  return name;
}

// Six threads walking by the text key at once, each through its own table
// handle of one File opened as given: each sees the whole table in order.
void walk_at_once(const std::string& path, const std::vector<int>& by_name) {
  const OpenOptions opens[] = {{.access = Access::kReadOnly},
                               {.access = Access::kReadOnly, .share = Share::kExclusive},
                               {.access = Access::kReadWrite}};
  for (const OpenOptions& open : opens) {
    File file = File::open(path, open);
    std::atomic<int> failures{0};
    std::vector<std::thread> walkers;
    for (int w = 0; w < 6; ++w) {
      walkers.emplace_back([&, w] {
        Table t = file.table(w % 2 == 0 ? "LEFT" : "RIGHT");
        for (int pass = 0; pass < 3; ++pass) {
          std::vector<int> ids;
          for (const Record& r : t.by_key("BY_NAME")) ids.push_back(static_cast<int>(r["ID"].as_int()));
          if (ids != by_name) ++failures;
        }
      });
    }
    for (std::thread& w : walkers) w.join();
    EXPECT_EQ(failures.load(), 0) << "access " << static_cast<int>(open.access) << ", share "
                                  << static_cast<int>(open.share);
  }
}

class Threads : public ::testing::Test {
 protected:
  platform::testing::ScratchFolder folder_;
  std::string path() const { return folder_.file("pairs"); }

  void make_file() {
    File file = File::open(path(), {.create = true});
    for (const char* name : {"LEFT", "RIGHT"}) {
      Table t = file.create(name, Schema::from_json(kPairs));
      Transaction group(file);
      for (int id = 1; id <= kRecords; ++id) {
        Record r = t.new_record();
        r["ID"] = id;
        r["NAME"] = name_of(id);
        r["PAD"] = std::string(80, static_cast<char>('a' + id % 26));
        t.add(r);
      }
      group.commit();
    }
  }

  // The IDs in NAME order, as one walk alone sees them.
  std::vector<int> ids_by_name() {
    std::vector<int> ids;
    Table t = File::open(path(), {.access = Access::kReadOnly}).table("LEFT");
    for (const Record& r : t.by_key("BY_NAME")) ids.push_back(static_cast<int>(r["ID"].as_int()));
    return ids;
  }
};

// One pair rewritten: its A and B take the generation.
void rewrite(Table& t, int id, int generation) {
  Record r = *t.get("BY_ID", id);
  r["A"] = generation;
  r["B"] = generation;
  t.put(r);
}

TEST_F(Threads, ReadersSeeEveryRecordOnceWholeBesideAWriterThreadAndAWriterProcess) {
  make_file();
  const std::vector<int> by_name = ids_by_name();
  ASSERT_EQ(by_name.size(), static_cast<std::size_t>(kRecords));

  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    int status = 0;
    try {
      File file = File::open(path());
      Table t = file.table("LEFT");
      const auto end = std::chrono::steady_clock::now() + 1500ms;
      for (int generation = 1; std::chrono::steady_clock::now() < end; ++generation) {
        const auto before = std::chrono::steady_clock::now();
        rewrite(t, 1 + (generation * 31) % kRecords, generation);
        // The readers' lease bounds its wait: never a starved writer.
        if (std::chrono::steady_clock::now() - before > 1s) status = 4;
      }
    } catch (const std::exception&) {
      status = 3;
    }
    _exit(status);
  }

  File file = File::open(path());
  std::atomic<bool> writing{true};
  std::atomic<int> failures{0};
  std::atomic<int> walks{0};
  // Walks by NAME (the order exact), by ID and in record order, and
  // lookups, until the writers are done.
  auto reader = [&](const char* table, int kind) {
    try {
      Table t = file.table(table);
      do {
        std::vector<int> ids;
        bool whole = true;
        if (kind == 0) {
          for (const Record& r : t.by_key("BY_NAME")) {
            ids.push_back(static_cast<int>(r["ID"].as_int()));
            whole = whole && r["A"].as_int() == r["B"].as_int();
          }
          if (ids != by_name) ++failures;
        } else if (kind == 1) {
          std::int64_t sum = 0;
          int expected = 1;
          for (const Record& r : t.by_key("BY_ID").from(1)) {
            whole = whole && r["A"].as_int() == r["B"].as_int() && r["ID"].as_int() == expected++;
            sum += r["ID"].as_int();
          }
          if (sum != std::int64_t{kRecords} * (kRecords + 1) / 2) ++failures;
        } else if (kind == 2) {
          int count = 0;
          std::uint32_t last = 0;
          for (const Record& r : t.records()) {
            ++count;
            whole = whole && r["A"].as_int() == r["B"].as_int() && r.number() > last;
            last = r.number();
          }
          if (count != kRecords || t.size() != static_cast<std::uint64_t>(kRecords)) ++failures;
        } else {
          for (int id = 1; id <= kRecords; id += 7) {
            std::optional<Record> r = t.get("BY_ID", id);
            whole = whole && r && (*r)["NAME"].as_string() == name_of(id) && (*r)["A"].as_int() == (*r)["B"].as_int();
          }
        }
        if (!whole) ++failures;
        ++walks;
      } while (writing);
    } catch (const std::exception& e) {
      ADD_FAILURE() << table << " reader " << kind << ": " << e.what();
      ++failures;
    }
  };
  std::vector<std::thread> readers;
  for (const char* table : {"LEFT", "RIGHT"}) {
    for (int kind = 0; kind < 4; ++kind) readers.emplace_back(reader, table, kind);
  }
  // The writer thread rewrites RIGHT's pairs, alone and in transactions.
  {
    Table t = file.table("RIGHT");
    for (int generation = 1; generation <= 300; ++generation) {
      if (generation % 3 == 0) {
        Transaction group(file);
        for (int i = 0; i < 5; ++i) rewrite(t, 1 + (generation * 13 + i * 101) % kRecords, generation);
        group.commit();
      } else {
        rewrite(t, 1 + (generation * 17) % kRecords, generation);
      }
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  writing = false;
  for (std::thread& r : readers) r.join();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(failures.load(), 0);
  EXPECT_GE(walks.load(), 8);

  // What the writers left is what a reader alone reads.
  Table right = file.table("RIGHT");
  for (int generation = 298; generation <= 300; ++generation) {
    if (generation % 3 != 0) {
      EXPECT_EQ((*right.get("BY_ID", 1 + (generation * 17) % kRecords))["A"].as_int(), generation);
    }
  }
}

// Threads reading a file opened read-only, as the benchmark's walkers do,
// each with its own table handle of one File: the walks by the text key
// run at once and each sees the whole table in order.
TEST_F(Threads, WalkersOfAReadOnlyFileEachSeeTheWholeTableInOrder) {
  make_file();
  walk_at_once(path(), ids_by_name());
}

// The same with a clean-page ceiling of nothing: pages leave the cache at
// every chance and load again, and readers in flight wait for the trims.
// (The cache's settings are read once per process; CTest runs each test in
// a process of its own.)
TEST_F(Threads, WalkersBesideATrimmedCacheEachSeeTheWholeTableInOrder) {
  ::setenv("VLR_CACHE_MB", "0", 1);
  make_file();
  walk_at_once(path(), ids_by_name());
}

}  // namespace
}  // namespace vlr
