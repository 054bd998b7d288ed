// Tables through the driver against SQLite on the same workloads, in one
// run: a table with a unique 32-bit key, a 20-character text key with
// duplicates and a 60-character text field; in SQLite an integer primary
// key and an index on the text column. For each workload the operations per
// second of both are printed, with the driver's ratio to SQLite. The data
// file is opened shared (access 0x42), as programs that share it open it.
//
//   table_bench [--num N] [--random M] [--skip group|streamed] [--keep DIR]
//               [--sqlite-cache-mb M]
//
// N records (default 1,000,000). Streamed adds let the driver defer its
// commits (SQLite commits every 5000 rows); the group adds commit once at
// the end (one SQLite transaction); 1,000 adds commit each (SQLite in
// autocommit). The random workloads run M operations each (default N / 10),
// streamed in the same way. The reads in order are streamed too, as a
// program scanning a shared file brackets its scan (once more without, for
// comparison). --skip leaves out one way of adding; the reads and the random
// work then run on the table the other one filled. SQLite's page cache is
// the driver's clean-page ceiling unless --sqlite-cache-mb gives it M MiB.

#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "benchmemory.h"
#include "benchresults.h"
#include "benchtable.h"
#include "entry/driver.h"
#include "host/blocks.h"
#include "program/declare.h"

using host::Op;

namespace {

constexpr std::intptr_t kReadWrite = 0x42;
constexpr std::uint32_t kNameGroups = 1000;  // names repeat: the text key has duplicates
constexpr std::uint32_t kSqliteBatch = 5000;
constexpr std::uint32_t kEachCommitted = 1000;

struct Options {
  std::uint32_t num = 1000000;
  std::uint32_t random_ops = 0;  // 0: N / 10
  bool skip_group = false;
  bool skip_streamed = false;
  std::string folder;
  bool keep = false;
  const char* sqlite_cache_mb = nullptr;  // nullptr: the driver's clean ceiling
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string name_of(std::uint32_t i) {
  char text[32];
  std::snprintf(text, sizeof text, "name-%08u", (i * 2654435761u) % kNameGroups);
  return text;
}

std::string text_of(std::uint32_t i, std::uint32_t generation) {
  std::string t(60, ' ');
  for (std::size_t b = 0; b < t.size(); ++b) t[b] = static_cast<char>('a' + (i * 31 + b * 7 + generation) % 26);
  return t;
}

// Random record IDs (from 1 to n), the same for both engines.
std::vector<std::uint32_t> random_ids(std::uint32_t n, std::uint32_t count, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::uint32_t> ids(count);
  for (auto& id : ids) id = random() % n + 1;
  return ids;
}

struct Result {
  const char* workload;
  double driver;  // operations per second
  double sqlite;
};

// The driver's side: a declared table, as a host program has it.
class DriverSide {
 public:
  explicit DriverSide(const std::string& path) : path_(path) {}

  void create() {
    std::filesystem::remove(path_ + ".VLR");
    file_ = std::make_unique<program::DeclaredFile>(declaration());
    check(file_->run(Op::kCreate).error, "create");
    check(file_->run(Op::kOpen, {}, {kReadWrite}).error, "open");
  }
  void streaming(bool on) {
    if (on) file_->table()->state_word |= host::kStateStreaming;
    else file_->table()->state_word &= ~host::kStateStreaming;
  }
  void fill(std::uint32_t id, std::uint32_t generation) {
    std::uint8_t* r = file_->record();
    std::memcpy(r, &id, 4);
    std::string name = name_of(id);
    std::memset(r + 4, ' ', 20);
    std::memcpy(r + 4, name.data(), name.size());
    std::string text = text_of(id, generation);
    std::memcpy(r + 24, text.data(), 60);
  }
  void add(std::uint32_t id) {
    fill(id, 0);
    check(file_->run(Op::kAdd).error, "add");
  }
  // A program that scans a shared file brackets the scan in a stream, so
  // that its reads keep their reader slot for a moment at a time; one that
  // does not pays a lock and a header read for every record.
  std::uint32_t read_all(int key, bool streamed = true) {
    streaming(streamed);
    if (key < 0) file_->run(Op::kSetFile); else file_->run_on_key(Op::kSetKey, key);
    std::uint32_t n = 0;
    while (file_->run(Op::kNext).error == 0) ++n;
    streaming(false);
    if (streamed) flush();
    return n;
  }
  bool get(std::uint32_t id) {
    std::memcpy(file_->record(), &id, 4);
    return file_->run_on_key(Op::kGetByKey, 0).error == 0;
  }
  void put(std::uint32_t id) {
    if (!get(id)) return;
    fill(id, 1);
    check(file_->run(Op::kPut).error, "put");
  }
  void remove(std::uint32_t id) {
    if (get(id)) check(file_->run(Op::kDelete).error, "delete");
  }
  void flush() { check(file_->run(Op::kFlush).error, "flush"); }
  void begin_group() { check(file_->run(Op::kLogoutAdd).error, "logout"); }
  void commit_group() { check(file_->run(Op::kCommit).error, "commit"); }
  void close() { file_.reset(); }

 private:
  program::FileDeclaration declaration() { return bench_table_declaration(path_); }
  static void check(int error, const char* what) {
    if (error == 0) return;
    std::fprintf(stderr, "table_bench: %s failed with host error %d\n", what, error);
    std::exit(1);
  }
  std::string path_;
  std::unique_ptr<program::DeclaredFile> file_;
};

class SqliteSide {
 public:
  SqliteSide(const std::string& path, std::string cache_pragma)
      : path_(path), cache_pragma_(std::move(cache_pragma)) {}
  ~SqliteSide() { close(); }

  void create() {
    close();
    std::filesystem::remove(path_);
    if (sqlite3_open(path_.c_str(), &db_) != SQLITE_OK) fail("open");
    exec("PRAGMA synchronous=FULL");
    exec(cache_pragma_.c_str());
    exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, text TEXT)");
    exec("CREATE INDEX t_name ON t(name)");
    insert_ = prepare("INSERT INTO t VALUES (?, ?, ?)");
    select_ = prepare("SELECT id, name, text FROM t WHERE id = ?");
    update_ = prepare("UPDATE t SET text = ? WHERE id = ?");
    delete_ = prepare("DELETE FROM t WHERE id = ?");
  }
  void exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sql);
  }
  void add(std::uint32_t id) {
    std::string name = name_of(id), text = text_of(id, 0);
    sqlite3_bind_int64(insert_, 1, id);
    sqlite3_bind_text(insert_, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert_, 3, text.c_str(), -1, SQLITE_TRANSIENT);
    step_and_reset(insert_);
  }
  std::uint32_t read_all(const char* order) {
    std::string sql = std::string("SELECT id, name, text FROM t ") + order;
    sqlite3_stmt* s = prepare(sql.c_str());
    std::uint32_t n = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      if (sqlite3_column_int64(s, 0) >= 0 && sqlite3_column_text(s, 2) != nullptr) ++n;
    }
    sqlite3_finalize(s);
    return n;
  }
  bool get(std::uint32_t id) {
    sqlite3_bind_int64(select_, 1, id);
    bool found = sqlite3_step(select_) == SQLITE_ROW && sqlite3_column_text(select_, 2) != nullptr;
    sqlite3_reset(select_);
    return found;
  }
  void put(std::uint32_t id) {
    if (!get(id)) return;
    std::string text = text_of(id, 1);
    sqlite3_bind_text(update_, 1, text.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(update_, 2, id);
    step_and_reset(update_);
  }
  void remove(std::uint32_t id) {
    if (!get(id)) return;
    sqlite3_bind_int64(delete_, 1, id);
    step_and_reset(delete_);
  }
  void close() {
    for (sqlite3_stmt* s : {insert_, select_, update_, delete_}) sqlite3_finalize(s);
    insert_ = select_ = update_ = delete_ = nullptr;
    if (db_ != nullptr) sqlite3_close(db_);
    db_ = nullptr;
  }

 private:
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) fail(sql);
    return s;
  }
  void step_and_reset(sqlite3_stmt* s) {
    if (sqlite3_step(s) != SQLITE_DONE) fail(sqlite3_errmsg(db_));
    sqlite3_reset(s);
  }
  [[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "table_bench: sqlite: %s: %s\n", what, db_ ? sqlite3_errmsg(db_) : "");
    std::exit(1);
  }
  std::string path_;
  std::string cache_pragma_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt *insert_ = nullptr, *select_ = nullptr, *update_ = nullptr, *delete_ = nullptr;
};

double rate(std::uint64_t operations, const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  const double seconds = seconds_since(start);
  return seconds > 0 ? static_cast<double>(operations) / seconds : 0;
}

// Runs one workload on a side in batches of kSqliteBatch operations.
template <typename Each, typename Batch>
void in_batches(const std::vector<std::uint32_t>& ids, Each each, Batch end_batch) {
  for (std::size_t i = 0; i < ids.size(); ++i) {
    each(ids[i]);
    if ((i + 1) % kSqliteBatch == 0) end_batch();
  }
  end_batch();
}

std::vector<Result> run(const Options& o) {
  const std::uint32_t n = o.num;
  const std::uint32_t random_count = o.random_ops;
  std::vector<std::uint32_t> in_order(n);
  for (std::uint32_t i = 0; i < n; ++i) in_order[i] = i + 1;
  std::vector<Result> results;
  DriverSide each(o.folder + "/each");
  DriverSide group(o.folder + "/group");
  DriverSide streamed(o.folder + "/table");
  SqliteSide sq(o.folder + "/table.sqlite", BenchMemory(o.sqlite_cache_mb).sqlite_pragma());

  // Adds committing each.
  Result r = {"add 1,000, each committed", 0, 0};
  each.create();
  r.driver = rate(kEachCommitted, [&] {
    for (std::uint32_t id = 1; id <= kEachCommitted; ++id) each.add(id);
  });
  each.close();
  sq.create();
  r.sqlite = rate(kEachCommitted, [&] {
    for (std::uint32_t id = 1; id <= kEachCommitted; ++id) sq.add(id);
  });
  results.push_back(r);

  // Adds in one transaction group / one SQLite transaction. Without the
  // streamed adds this table stays for the reads and the random work.
  DriverSide* d = &group;
  if (!o.skip_group) {
    r = {"add, one group", 0, 0};
    group.create();
    r.driver = rate(n, [&] {
      group.begin_group();
      for (std::uint32_t id : in_order) group.add(id);
      group.commit_group();
    });
    sq.create();
    r.sqlite = rate(n, [&] {
      sq.exec("BEGIN");
      for (std::uint32_t id : in_order) sq.add(id);
      sq.exec("COMMIT");
    });
    results.push_back(r);
  }

  // Streamed adds; this table stays for the reads and the random work.
  if (!o.skip_streamed) {
    group.close();
    d = &streamed;
    r = {"add, streamed", 0, 0};
    d->create();
    d->streaming(true);
    r.driver = rate(n, [&] {
      for (std::uint32_t id : in_order) d->add(id);
      d->flush();
    });
    sq.create();
    r.sqlite = rate(n, [&] {
      sq.exec("BEGIN");
      in_batches(in_order, [&](std::uint32_t id) { sq.add(id); }, [&] { sq.exec("COMMIT"); sq.exec("BEGIN"); });
      sq.exec("COMMIT");
    });
    results.push_back(r);
    d->streaming(false);
  }

  results.push_back({"read all, record order", rate(n, [&] { d->read_all(-1); }),
                     rate(n, [&] { sq.read_all("ORDER BY rowid"); })});
  results.push_back({"  the same, not streamed", rate(n, [&] { d->read_all(-1, false); }),
                     rate(n, [&] { sq.read_all("ORDER BY rowid"); })});
  results.push_back({"read all, unique key", rate(n, [&] { d->read_all(0); }),
                     rate(n, [&] { sq.read_all("ORDER BY id"); })});
  results.push_back({"read all, text key", rate(n, [&] { d->read_all(1); }),
                     rate(n, [&] { sq.read_all("ORDER BY name, id"); })});

  const std::vector<std::uint32_t> gets = random_ids(n, random_count, 1);
  d->streaming(true);
  results.push_back({"get_by_key, random", rate(random_count, [&] { for (auto id : gets) d->get(id); d->flush(); }),
                     rate(random_count, [&] { for (auto id : gets) sq.get(id); })});
  const std::vector<std::uint32_t> puts = random_ids(n, random_count, 2);
  results.push_back({"put, random", rate(random_count, [&] { for (auto id : puts) d->put(id); d->flush(); }),
                     rate(random_count, [&] {
                       sq.exec("BEGIN");
                       in_batches(puts, [&](std::uint32_t id) { sq.put(id); }, [&] { sq.exec("COMMIT"); sq.exec("BEGIN"); });
                       sq.exec("COMMIT");
                     })});
  const std::vector<std::uint32_t> deletes = random_ids(n, random_count, 3);
  results.push_back({"delete, random", rate(random_count, [&] { for (auto id : deletes) d->remove(id); d->flush(); }),
                     rate(random_count, [&] {
                       sq.exec("BEGIN");
                       in_batches(deletes, [&](std::uint32_t id) { sq.remove(id); }, [&] { sq.exec("COMMIT"); sq.exec("BEGIN"); });
                       sq.exec("COMMIT");
                     })});
  d->streaming(false);
  d->close();
  sq.close();
  return results;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  bool ok = true;
  for (int i = 1; i < argc && ok; ++i) {
    const std::string arg = argv[i];
    if (arg == "--num" && i + 1 < argc) {
      o.num = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--random" && i + 1 < argc) {
      o.random_ops = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--skip" && i + 1 < argc) {
      const std::string what = argv[++i];
      o.skip_group = what == "group";
      o.skip_streamed = what == "streamed";
      ok = o.skip_group || o.skip_streamed;
    } else if (arg == "--sqlite-cache-mb" && i + 1 < argc) {
      o.sqlite_cache_mb = argv[++i];
    } else if (arg == "--keep" && i + 1 < argc) {
      o.folder = argv[++i];
      o.keep = true;
    } else {
      ok = false;
    }
  }
  if (!ok) {
    std::fprintf(stderr, "usage: table_bench [--num N] [--random M] [--skip group|streamed] [--keep DIR] "
                 "[--sqlite-cache-mb M]\n");
    return 2;
  }
  if (o.num == 0) o.num = 1;
  if (o.random_ops == 0) o.random_ops = std::max<std::uint32_t>(o.num / 10, 1);
  if (o.folder.empty()) {
    o.folder = (std::filesystem::temp_directory_path() / ("table-bench-" + std::to_string(::getpid()))).string();
  }
  std::filesystem::create_directories(o.folder);
  vlr::entry::vlr_library_start();
  std::vector<Result> results = run(o);
  vlr::entry::vlr_library_end();
  std::printf("table_bench: %u records, %u random operations of each kind, table opened shared\n",
              o.num, o.random_ops);
  std::printf("%s\n", BenchMemory(o.sqlite_cache_mb).header().c_str());
  std::printf("%-28s %14s %14s %8s\n", "workload", "driver op/s", "sqlite op/s", "ratio");
  for (const Result& r : results) {
    std::printf("%-28s %14.0f %14.0f %8.2f\n", r.workload, r.driver, r.sqlite, r.sqlite > 0 ? r.driver / r.sqlite : 0);
    record_result("table_bench", r.workload, o.num, "vellanor", r.driver);
    record_result("table_bench", r.workload, o.num, "sqlite", r.sqlite);
  }
  if (o.skip_group) std::printf("%-28s skipped at this size\n", "add, one group");
  if (o.skip_streamed) std::printf("%-28s skipped at this size\n", "add, streamed");
  if (!o.keep) std::filesystem::remove_all(o.folder);
  return 0;
}
