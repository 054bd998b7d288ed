// The record tree against SQLite and LMDB on the same workloads, in one run:
// 16-byte keys, 100-byte values, db_bench style. Each engine runs its whole
// sequence in a child process, so that its peak memory is its own. For each
// workload the operations per second of each engine are printed, with the
// tree's ratio to each of the others.
//
//   tree_bench [--num N] [--keep DIR] [--only ENGINE]
//
// N records (default 1,000,000); fillsync writes N / 1000 records, each in
// its own durable commit. --keep leaves the data files in DIR; --only runs
// one engine (vellanor, sqlite, sqlite-wal or lmdb).

#include <lmdb.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "pagefile/pagefile.h"
#include "pagefile/sharing.h"
#include "pagefile/storedrecord.h"
#include "tree/recordtree.h"

namespace {

constexpr std::size_t kKeyBytes = 16;
constexpr std::size_t kValueBytes = 100;

// The workloads, in the order each engine runs them.
const char* const kWorkloads[] = {"fillseq",   "fillrandom", "overwrite", "readseq",
                                  "readrandom", "deleterandom", "fillsync"};
constexpr int kWorkloadCount = sizeof kWorkloads / sizeof kWorkloads[0];

struct Options {
  std::uint32_t num = 1000000;
  std::string folder;
  bool keep = false;
  std::string only;
};

// Keys are decimal numbers, so that their byte order is their numeric order.
void make_key(std::uint32_t i, std::uint8_t* key) {
  char text[kKeyBytes + 1];
  std::snprintf(text, sizeof text, "%016u", i);
  std::memcpy(key, text, kKeyBytes);
}

void make_value(std::uint32_t i, std::uint32_t generation, std::uint8_t* value) {
  std::uint64_t state = (static_cast<std::uint64_t>(i) << 8 | generation) * 0x9E3779B97F4A7C15ull + 1;
  for (std::size_t b = 0; b < kValueBytes; ++b) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    value[b] = static_cast<std::uint8_t>('a' + (state >> 59) % 26 + (state >> 40) % 7);
  }
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What every engine provides; each workload answers its operation count.
class Engine {
 public:
  virtual ~Engine() = default;
  virtual const char* name() const = 0;
  // A fresh, empty store under this name.
  virtual void create(const std::string& name) = 0;
  virtual void fill(const std::vector<std::uint32_t>& order) = 0;      // one commit
  virtual void fill_sync(const std::vector<std::uint32_t>& order) = 0; // one durable commit each
  virtual void overwrite(const std::vector<std::uint32_t>& order) = 0; // one commit
  virtual std::uint64_t read_sequential() = 0;
  virtual std::uint64_t read_random(const std::vector<std::uint32_t>& order) = 0;
  virtual void delete_random(const std::vector<std::uint32_t>& order) = 0;  // one commit
  virtual void close() = 0;
};

// ---- the record tree ----

class TreeEngine final : public Engine {
 public:
  explicit TreeEngine(const std::string& folder) : folder_(folder) {}
  const char* name() const override { return "vellanor"; }

  void create(const std::string& name) override {
    close();
    file_ = std::make_unique<vlr::PageFile>();
    // Direct, read and write, others may neither read nor write, replaced.
    constexpr unsigned kCreateExclusive = 0x100 | 0x200 | 0x10 | 0x02;
    const std::string path = folder_ + "/" + name + ".vlr";
    if (vlr::open_page_file(*file_, path.c_str(), kCreateExclusive, nullptr) != 0) fail("open");
    vlr::end_access(*file_);
  }

  void fill(const std::vector<std::uint32_t>& order) override {
    vlr::begin_update(*file_);
    for (std::uint32_t i : order) insert(i, 0);
    if (vlr::end_update(*file_) != 0) fail("commit");
  }

  void fill_sync(const std::vector<std::uint32_t>& order) override {
    for (std::uint32_t i : order) {
      vlr::begin_update(*file_);
      insert(i, 0);
      if (vlr::end_update(*file_) != 0) fail("commit");
    }
  }

  void overwrite(const std::vector<std::uint32_t>& order) override {
    vlr::begin_update(*file_);
    vlr::RecordTree tree(*file_);
    for (std::uint32_t i : order) {
      const vlr::FoundRecord found = tree.find_exact_with_page(probe(i));
      if (found.record == nullptr) fail("overwrite: missing key");
      make_value(i, 1, found.record->data());  // same key and lengths: changed in place
      file_->mark_changed(*found.page);
    }
    if (vlr::end_update(*file_) != 0) fail("commit");
  }

  std::uint64_t read_sequential() override {
    vlr::begin_access(*file_, true);
    vlr::RecordTree tree(*file_);
    std::uint64_t count = 0;
    vlr::StoredRecord* minimum = vlr::new_record(0, 0);
    const vlr::StoredRecord* at = tree.next_after(*minimum);
    vlr::free_record(minimum);
    while (at != nullptr) {
      ++count;
      at = tree.next_after(*at);
    }
    vlr::end_access(*file_);
    return count;
  }

  std::uint64_t read_random(const std::vector<std::uint32_t>& order) override {
    vlr::begin_access(*file_, true);
    vlr::RecordTree tree(*file_);
    std::uint64_t found = 0;
    for (std::uint32_t i : order) found += tree.find_exact(probe(i)) != nullptr;
    vlr::end_access(*file_);
    return found;
  }

  void delete_random(const std::vector<std::uint32_t>& order) override {
    vlr::begin_update(*file_);
    vlr::RecordTree tree(*file_);
    for (std::uint32_t i : order) tree.delete_record(tree.find_exact(probe(i)));
    if (vlr::end_update(*file_) != 0) fail("commit");
  }

  void close() override {
    if (file_) vlr::close_page_file(*file_);
    file_.reset();
    if (probe_ != nullptr) vlr::free_record(probe_);
    probe_ = nullptr;
  }

  ~TreeEngine() override { close(); }

 private:
  [[noreturn]] static void fail(const char* what) {
    std::fprintf(stderr, "tree_bench: vellanor: %s failed\n", what);
    std::exit(1);
  }

  void insert(std::uint32_t i, std::uint32_t generation) {
    vlr::StoredRecord* record = vlr::new_record(kKeyBytes, kValueBytes);
    make_key(i, record->bytes());
    make_value(i, generation, record->data());
    vlr::RecordTree(*file_).insert(record);
  }

  const vlr::StoredRecord& probe(std::uint32_t i) {
    if (probe_ == nullptr) probe_ = vlr::new_record(kKeyBytes, 0);
    make_key(i, probe_->bytes());
    return *probe_;
  }

  std::string folder_;
  std::unique_ptr<vlr::PageFile> file_;
  vlr::StoredRecord* probe_ = nullptr;
};

// ---- SQLite: a WITHOUT ROWID table keyed by the same bytes ----

class SqliteEngine final : public Engine {
 public:
  SqliteEngine(const std::string& folder, bool wal) : folder_(folder), wal_(wal) {}
  const char* name() const override { return wal_ ? "sqlite-wal" : "sqlite"; }

  void create(const std::string& name) override {
    close();
    const std::string path = folder_ + "/" + name + (wal_ ? "-wal" : "") + ".sqlite";
    std::filesystem::remove(path);
    std::filesystem::remove(path + "-wal");
    std::filesystem::remove(path + "-journal");
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) fail("open");
    exec(wal_ ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE");
    exec("PRAGMA synchronous=FULL");
    exec("CREATE TABLE kv (k BLOB PRIMARY KEY, v BLOB NOT NULL) WITHOUT ROWID");
    insert_ = prepare("INSERT INTO kv (k, v) VALUES (?, ?)");
    update_ = prepare("UPDATE kv SET v = ? WHERE k = ?");
    select_ = prepare("SELECT v FROM kv WHERE k = ?");
    delete_ = prepare("DELETE FROM kv WHERE k = ?");
  }

  void fill(const std::vector<std::uint32_t>& order) override {
    exec("BEGIN");
    for (std::uint32_t i : order) put(i);
    exec("COMMIT");
  }

  void fill_sync(const std::vector<std::uint32_t>& order) override {
    for (std::uint32_t i : order) put(i);  // each statement its own transaction
  }

  void overwrite(const std::vector<std::uint32_t>& order) override {
    exec("BEGIN");
    std::uint8_t key[kKeyBytes], value[kValueBytes];
    for (std::uint32_t i : order) {
      make_key(i, key);
      make_value(i, 1, value);
      sqlite3_bind_blob(update_, 1, value, kValueBytes, SQLITE_STATIC);
      sqlite3_bind_blob(update_, 2, key, kKeyBytes, SQLITE_STATIC);
      step_done(update_);
    }
    exec("COMMIT");
  }

  std::uint64_t read_sequential() override {
    sqlite3_stmt* scan = prepare("SELECT k, v FROM kv ORDER BY k");
    std::uint64_t count = 0;
    while (sqlite3_step(scan) == SQLITE_ROW) {
      count += sqlite3_column_bytes(scan, 1) > 0;
    }
    sqlite3_finalize(scan);
    return count;
  }

  std::uint64_t read_random(const std::vector<std::uint32_t>& order) override {
    std::uint8_t key[kKeyBytes];
    std::uint64_t found = 0;
    exec("BEGIN");
    for (std::uint32_t i : order) {
      make_key(i, key);
      sqlite3_bind_blob(select_, 1, key, kKeyBytes, SQLITE_STATIC);
      if (sqlite3_step(select_) == SQLITE_ROW) found += sqlite3_column_bytes(select_, 0) > 0;
      sqlite3_reset(select_);
    }
    exec("COMMIT");
    return found;
  }

  void delete_random(const std::vector<std::uint32_t>& order) override {
    std::uint8_t key[kKeyBytes];
    exec("BEGIN");
    for (std::uint32_t i : order) {
      make_key(i, key);
      sqlite3_bind_blob(delete_, 1, key, kKeyBytes, SQLITE_STATIC);
      step_done(delete_);
    }
    exec("COMMIT");
  }

  void close() override {
    for (sqlite3_stmt* s : {insert_, update_, select_, delete_}) sqlite3_finalize(s);
    insert_ = update_ = select_ = delete_ = nullptr;
    if (db_ != nullptr) sqlite3_close(db_);
    db_ = nullptr;
  }

  ~SqliteEngine() override { close(); }

 private:
  [[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "tree_bench: sqlite: %s: %s\n", what, db_ ? sqlite3_errmsg(db_) : "");
    std::exit(1);
  }
  void exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sql);
  }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) fail(sql);
    return statement;
  }
  void step_done(sqlite3_stmt* statement) {
    if (sqlite3_step(statement) != SQLITE_DONE) fail("step");
    sqlite3_reset(statement);
  }
  void put(std::uint32_t i) {
    std::uint8_t key[kKeyBytes], value[kValueBytes];
    make_key(i, key);
    make_value(i, 0, value);
    sqlite3_bind_blob(insert_, 1, key, kKeyBytes, SQLITE_STATIC);
    sqlite3_bind_blob(insert_, 2, value, kValueBytes, SQLITE_STATIC);
    step_done(insert_);
  }

  std::string folder_;
  bool wal_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* update_ = nullptr;
  sqlite3_stmt* select_ = nullptr;
  sqlite3_stmt* delete_ = nullptr;
};

// ---- LMDB ----

class LmdbEngine final : public Engine {
 public:
  explicit LmdbEngine(const std::string& folder) : folder_(folder) {}
  const char* name() const override { return "lmdb"; }

  void create(const std::string& name) override {
    close();
    const std::string path = folder_ + "/" + name + ".lmdb";
    std::filesystem::remove(path);
    std::filesystem::remove(path + "-lock");
    check(mdb_env_create(&env_), "env");
    check(mdb_env_set_mapsize(env_, std::size_t{1} << (sizeof(void*) == 8 ? 34 : 30)), "mapsize");
    check(mdb_env_open(env_, path.c_str(), MDB_NOSUBDIR, 0644), "open");
    MDB_txn* txn = begin(0);
    check(mdb_dbi_open(txn, nullptr, 0, &dbi_), "dbi");
    check(mdb_txn_commit(txn), "commit");
  }

  void fill(const std::vector<std::uint32_t>& order) override {
    MDB_txn* txn = begin(0);
    for (std::uint32_t i : order) put(txn, i, 0);
    check(mdb_txn_commit(txn), "commit");
  }

  void fill_sync(const std::vector<std::uint32_t>& order) override {
    for (std::uint32_t i : order) {
      MDB_txn* txn = begin(0);
      put(txn, i, 0);
      check(mdb_txn_commit(txn), "commit");
    }
  }

  void overwrite(const std::vector<std::uint32_t>& order) override {
    MDB_txn* txn = begin(0);
    for (std::uint32_t i : order) put(txn, i, 1);
    check(mdb_txn_commit(txn), "commit");
  }

  std::uint64_t read_sequential() override {
    MDB_txn* txn = begin(MDB_RDONLY);
    MDB_cursor* cursor = nullptr;
    check(mdb_cursor_open(txn, dbi_, &cursor), "cursor");
    MDB_val key, value;
    std::uint64_t count = 0;
    while (mdb_cursor_get(cursor, &key, &value, MDB_NEXT) == 0) count += value.mv_size > 0;
    mdb_cursor_close(cursor);
    mdb_txn_abort(txn);
    return count;
  }

  std::uint64_t read_random(const std::vector<std::uint32_t>& order) override {
    MDB_txn* txn = begin(MDB_RDONLY);
    std::uint8_t bytes[kKeyBytes];
    std::uint64_t found = 0;
    for (std::uint32_t i : order) {
      make_key(i, bytes);
      MDB_val key{kKeyBytes, bytes}, value;
      found += mdb_get(txn, dbi_, &key, &value) == 0;
    }
    mdb_txn_abort(txn);
    return found;
  }

  void delete_random(const std::vector<std::uint32_t>& order) override {
    MDB_txn* txn = begin(0);
    std::uint8_t bytes[kKeyBytes];
    for (std::uint32_t i : order) {
      make_key(i, bytes);
      MDB_val key{kKeyBytes, bytes};
      mdb_del(txn, dbi_, &key, nullptr);
    }
    check(mdb_txn_commit(txn), "commit");
  }

  void close() override {
    if (env_ != nullptr) mdb_env_close(env_);
    env_ = nullptr;
  }

  ~LmdbEngine() override { close(); }

 private:
  static void check(int rc, const char* what) {
    if (rc == 0) return;
    std::fprintf(stderr, "tree_bench: lmdb: %s: %s\n", what, mdb_strerror(rc));
    std::exit(1);
  }
  MDB_txn* begin(unsigned flags) {
    MDB_txn* txn = nullptr;
    check(mdb_txn_begin(env_, nullptr, flags, &txn), "begin");
    return txn;
  }
  void put(MDB_txn* txn, std::uint32_t i, std::uint32_t generation) {
    std::uint8_t key_bytes[kKeyBytes], value_bytes[kValueBytes];
    make_key(i, key_bytes);
    make_value(i, generation, value_bytes);
    MDB_val key{kKeyBytes, key_bytes}, value{kValueBytes, value_bytes};
    check(mdb_put(txn, dbi_, &key, &value, 0), "put");
  }

  std::string folder_;
  MDB_env* env_ = nullptr;
  MDB_dbi dbi_ = 0;
};

// ---- running and reporting ----

struct Result {
  double ops_per_second[kWorkloadCount] = {};
  long peak_kib = 0;
};

double timed(std::uint64_t ops, const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  const double seconds = seconds_since(start);
  return seconds > 0 ? static_cast<double>(ops) / seconds : 0;
}

void run_sequence(Engine& engine, const Options& options, double* out) {
  std::vector<std::uint32_t> in_order(options.num);
  std::iota(in_order.begin(), in_order.end(), 0u);
  std::vector<std::uint32_t> shuffled = in_order;
  std::mt19937 random(20261222);
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  std::vector<std::uint32_t> lookups = shuffled;
  std::shuffle(lookups.begin(), lookups.end(), random);
  std::vector<std::uint32_t> sync_order(std::max<std::uint32_t>(options.num / 1000, 1));
  std::iota(sync_order.begin(), sync_order.end(), 0u);
  std::shuffle(sync_order.begin(), sync_order.end(), random);

  const std::uint64_t n = options.num;
  engine.create("fillseq");
  out[0] = timed(n, [&] { engine.fill(in_order); });
  engine.create("fillrandom");
  out[1] = timed(n, [&] { engine.fill(shuffled); });
  out[2] = timed(n, [&] { engine.overwrite(lookups); });
  std::uint64_t seen = 0;
  out[3] = timed(n, [&] { seen = engine.read_sequential(); });
  if (seen != n) std::fprintf(stderr, "tree_bench: %s: readseq saw %llu records\n", engine.name(),
                              static_cast<unsigned long long>(seen));
  out[4] = timed(n, [&] { seen = engine.read_random(lookups); });
  if (seen != n) std::fprintf(stderr, "tree_bench: %s: readrandom found %llu records\n",
                              engine.name(), static_cast<unsigned long long>(seen));
  out[5] = timed(n, [&] { engine.delete_random(shuffled); });
  engine.create("fillsync");
  out[6] = timed(sync_order.size(), [&] { engine.fill_sync(sync_order); });
  engine.close();
}

// Runs the engine's sequence in a child process and reads back its figures
// and its peak memory.
bool run_in_child(const std::function<std::unique_ptr<Engine>()>& make, const Options& options,
                  Result& result) {
  int ends[2];
  if (pipe(ends) != 0) return false;
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    close(ends[0]);
    double figures[kWorkloadCount] = {};
    std::unique_ptr<Engine> engine = make();
    run_sequence(*engine, options, figures);
    ssize_t unused = write(ends[1], figures, sizeof figures);
    (void)unused;
    _exit(0);
  }
  close(ends[1]);
  const bool answered =
      read(ends[0], result.ops_per_second, sizeof result.ops_per_second) ==
      static_cast<ssize_t>(sizeof result.ops_per_second);
  close(ends[0]);
  int status = 0;
  struct rusage usage = {};
  wait4(child, &status, 0, &usage);
  result.peak_kib = usage.ru_maxrss;
  return answered && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--num" && i + 1 < argc) {
      options.num = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--keep" && i + 1 < argc) {
      options.folder = argv[++i];
      options.keep = true;
    } else if (arg == "--only" && i + 1 < argc) {
      options.only = argv[++i];
    } else {
      return false;
    }
  }
  return options.num > 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) {
    std::fprintf(stderr, "usage: tree_bench [--num N] [--keep DIR] [--only ENGINE]\n");
    return 2;
  }
  if (options.keep) {
    std::filesystem::create_directories(options.folder);
  } else {
    std::string pattern = (std::filesystem::temp_directory_path() / "tree-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("tree_bench: mkdtemp");
      return 1;
    }
    options.folder = pattern;
  }

  const std::string& folder = options.folder;
  struct Contender {
    std::function<std::unique_ptr<Engine>()> make;
    Result result;
  } contenders[] = {
      {[&] { return std::unique_ptr<Engine>(new TreeEngine(folder)); }, {}},
      {[&] { return std::unique_ptr<Engine>(new SqliteEngine(folder, false)); }, {}},
      {[&] { return std::unique_ptr<Engine>(new SqliteEngine(folder, true)); }, {}},
      {[&] { return std::unique_ptr<Engine>(new LmdbEngine(folder)); }, {}},
  };
  const char* names[] = {"vellanor", "sqlite", "sqlite-wal", "lmdb"};
  int status = 0;
  for (int c = 0; c < 4; ++c) {
    if (!options.only.empty() && options.only != names[c]) continue;
    if (!run_in_child(contenders[c].make, options, contenders[c].result)) {
      std::fprintf(stderr, "tree_bench: %s did not finish; its figures are incomplete\n", names[c]);
      status = 1;
    }
  }

  std::printf("tree_bench: %u records, %zu-byte keys, %zu-byte values; fillsync %u records\n",
              options.num, kKeyBytes, kValueBytes, std::max<std::uint32_t>(options.num / 1000, 1));
  std::printf("%-13s %12s %12s %12s %12s %10s %10s %10s\n", "ops/s", names[0], names[1], names[2],
              names[3], "/sqlite", "/sqlite-wal", "/lmdb");
  for (int w = 0; w < kWorkloadCount; ++w) {
    const double tree = contenders[0].result.ops_per_second[w];
    std::printf("%-13s", kWorkloads[w]);
    for (const Contender& c : contenders) std::printf(" %12.0f", c.result.ops_per_second[w]);
    for (int other = 1; other < 4; ++other) {
      const double theirs = contenders[other].result.ops_per_second[w];
      std::printf(" %10.2f", theirs > 0 ? tree / theirs : 0.0);
    }
    std::printf("\n");
  }
  std::printf("%-13s", "peak MiB");
  for (const Contender& c : contenders) std::printf(" %12.1f", static_cast<double>(c.result.peak_kib) / 1024);
  std::printf("\n");

  if (!options.keep) {
    std::error_code ignored;
    std::filesystem::remove_all(options.folder, ignored);
  }
  return status;
}
