// The record tree against SQLite and LMDB on the same workloads, in one run:
// 16-byte keys, 100-byte values, db_bench style. Each engine runs its whole
// sequence in a child process, so that its memory is its own. For each
// workload the operations per second of each engine are printed, with the
// tree's ratio to the faster of SQLite's two journal modes and to LMDB; then
// the peak memory of each fill, and how close the durable commits come to
// what this machine's disk allows.
//
//   tree_bench [--num N] [--reads M] [--skip W,...] [--engines E,...] [--keep DIR]
//              [--sqlite-cache-mb M]
//
// N records (default 1,000,000). readrandom looks up M of them (default N);
// fillsync writes N / 1000 records (at least 100, at most 2,000), each in its
// own durable commit. --skip leaves out workloads (fillrandom, overwrite and
// deleterandom can be skipped: each is one commit of N random changes; the
// later workloads then run on the fillseq store). --engines runs only the
// engines named (vellanor, sqlite, sqlite-wal, lmdb). --keep leaves the data
// files in DIR. SQLite's page cache is the driver's clean-page ceiling
// unless --sqlite-cache-mb gives it M MiB (bench/benchmemory.h).

#include <lmdb.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/syscall.h>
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
#include <string>
#include <vector>

#include "benchmemory.h"
#include "benchoptions.h"
#include "benchresults.h"
#include "pagefile/cachesettings.h"
#include "pagefile/pagefile.h"
#include "pagefile/sharing.h"
#include "pagefile/storedrecord.h"
#include "tree/recordtree.h"

namespace {

// The width make_key prints: a 32-bit number has at most 10 digits, so zero padding always gives
// exactly 16 and nothing is cut off.
constexpr std::size_t kKeyBytes = 16;
constexpr std::size_t kValueBytes = 100;
// LMDB maps its file; the map bounds the file, not the memory it takes.
constexpr std::size_t kLmdbMapBytes = std::size_t{1} << (sizeof(void*) == 8 ? 34 : 30);

// The workloads, in the order each engine runs them.
const char* const kWorkloads[] = {"fillseq",   "fillrandom", "overwrite", "readseq",
                                  "readrandom", "deleterandom", "fillsync"};
// Sizes the arrays in Result and Plan. The names above and the enum Workload further down must
// keep the same order, because one index serves both.
constexpr int kWorkloadCount = sizeof kWorkloads / sizeof kWorkloads[0];

// The folder stays empty until --keep names it or main makes a temporary one; keep decides whether
// main removes it at the end.
struct Options {
  std::uint32_t num = 1000000;
  std::string folder;
  bool keep = false;
};

// Keys are decimal numbers, so that their byte order is their numeric order.
void make_key(std::uint32_t i, std::uint8_t* key) {
  // One byte more than the key, for the zero that snprintf adds; memcpy leaves it behind. Number
  // 42 becomes 0000000000000042.
  char text[kKeyBytes + 1];
  std::snprintf(text, sizeof text, "%016u", i);
  std::memcpy(key, text, kKeyBytes);
}

// The same number and generation give the same bytes. The generation sits in the low 8 bits below
// i, so it must stay under 256; the fills use 0 and the overwrites 1, which makes an overwrite
// change the contents but not the length.
void make_value(std::uint32_t i, std::uint32_t generation, std::uint8_t* value) {
  std::uint64_t state = (static_cast<std::uint64_t>(i) << 8 | generation) * 0x9E3779B97F4A7C15ull + 1;
  for (std::size_t b = 0; b < kValueBytes; ++b) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The top five bits give 0 to 31, cut to 0 to 25, and the second term adds 0 to 6, so a byte
    // lies between 97 and 128 and is never zero.
    value[b] = static_cast<std::uint8_t>('a' + (state >> 59) % 26 + (state >> 40) % 7);
  }
}

// The steady clock is not moved when the system time is set, so an interval cannot come out
// negative.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The keys a workload visits, in its order, computed as they are asked for
// rather than stored, so that the bench's own memory stays out of the peaks
// at any size: 0..count-1 in order, or the first count values of a
// pseudo-random permutation of 0..range-1 (a Feistel network over the next
// even power of two, applied again while a value falls outside the range).
class Order {
 public:
  static Order sequential(std::uint32_t count) { return Order(count, count, 0, false); }
  // count must not exceed range: the walk in operator[] is sure to end only when it starts inside
  // the range. The same range and seed give the same permutation, so a shorter count is a prefix
  // of a longer one.
  static Order shuffled(std::uint32_t range, std::uint32_t count, std::uint32_t seed) {
    return Order(range, count, seed, true);
  }

  std::uint32_t size() const { return count_; }
  // permute maps its whole power-of-two domain one to one, so repeating it from i must come back
  // to i at the latest. As i is inside the range, the loop ends, and different positions give
  // different keys.
  std::uint32_t operator[](std::uint32_t i) const {
    if (!shuffled_) return i;
    std::uint32_t value = permute(i);
    while (value >= range_) value = permute(value);
    return value;
  }

  // Just enough of an iterator for a range-based for. It points at the Order, which must outlive
  // the loop.
  class Iterator {
   public:
    Iterator(const Order& order, std::uint32_t at) : order_(&order), at_(at) {}
    std::uint32_t operator*() const { return (*order_)[at_]; }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    // Only positions are compared, so both iterators must come from the same Order.
    bool operator!=(const Iterator& other) const { return at_ != other.at_; }

   private:
    const Order* order_;
    std::uint32_t at_;
  };
  Iterator begin() const { return Iterator(*this, 0); }
  Iterator end() const { return Iterator(*this, count_); }

 private:
  // Grows half_bits_ until 4 to that power covers the range: 1,000,000 needs 10, a domain of
  // 1,048,576, so few values fall outside. The shift is done in 64 bits because the largest ranges
  // need 16, which shifts by 32.
  Order(std::uint32_t range, std::uint32_t count, std::uint32_t seed, bool shuffled)
      : range_(range), count_(count), seed_(seed), shuffled_(shuffled) {
    while ((std::uint64_t{1} << (2 * half_bits_)) < range) ++half_bits_;
  }
  // One pass over the two halves of value, each half_bits_ wide. A round turns (left, right) into
  // (right, left ^ f(right)), which can be undone whatever f is, so no two inputs share an output.
  std::uint32_t permute(std::uint32_t value) const {
    const std::uint32_t mask = (1u << half_bits_) - 1;
    std::uint32_t left = value >> half_bits_, right = value & mask;
    for (std::uint32_t round = 0; round < 4; ++round) {
      // The product of round and its constant is taken before the XORs, so each round mixes
      // differently although the seed is the same.
      std::uint32_t mixed = (right ^ seed_ ^ round * 0x9E3779B9u) * 0x85EBCA6Bu;
      // The mask below keeps only low bits, so the high bits of the product are folded down first
      // to have a say.
      mixed ^= mixed >> 13;
      const std::uint32_t next = left ^ (mixed & mask);
      left = right;
      right = next;
    }
    return left << half_bits_ | right;
  }

  std::uint32_t range_, count_, seed_;
  bool shuffled_;
  // Starts at 1, so even a range of 1 has a domain of four values and the mask is not empty.
  std::uint32_t half_bits_ = 1;
};

// What every engine provides; each workload answers its operation count.
class Engine {
 public:
  // run_in_child owns the engine through a pointer to this base, so deleting it must reach the
  // derived destructor and its close().
  virtual ~Engine() = default;
  virtual const char* name() const = 0;
  // A fresh, empty store under this name.
  virtual void create(const std::string& name) = 0;
  virtual void fill(const Order& order) = 0;      // one commit
  virtual void fill_sync(const Order& order) = 0; // one durable commit each
  virtual void overwrite(const Order& order) = 0; // one commit
  // Answers the records seen; run_sequence compares that with the number filled and reports a
  // difference.
  virtual std::uint64_t read_sequential() = 0;
  // Answers how many of the keys were found, which should equal the size of the order.
  virtual std::uint64_t read_random(const Order& order) = 0;
  virtual void delete_random(const Order& order) = 0;  // one commit
  // May be called repeatedly: create() calls it before opening the next store, run_sequence at its
  // end, and the destructors once more.
  virtual void close() = 0;
};

// ---- the record tree ----

class TreeEngine final : public Engine {
 public:
  explicit TreeEngine(const std::string& folder) : folder_(folder) {}
  const char* name() const override { return "vellanor"; }

  // One engine object goes through several stores in turn, so the one before is closed first,
  // which also frees its probe record.
  void create(const std::string& name) override {
    close();
    file_ = std::make_unique<vlr::pagefile::PageFile>();
    // Direct, read and write, others may neither read nor write, replaced.
    constexpr unsigned kCreateExclusive = 0x100 | 0x200 | 0x10 | 0x02;
    const std::string path = folder_ + "/" + name + ".vlr";
    if (vlr::pagefile::open_page_file(*file_, path.c_str(), kCreateExclusive, nullptr) != 0) fail("open");
    // Each workload begins and ends its own access or update, so none is left open after creation.
    vlr::pagefile::end_access(*file_);
  }

  // A single update spans the whole loop, so the rate includes one commit at its end. A commit
  // that fails ends the child, and the parent then marks the engine as not finished.
  void fill(const Order& order) override {
    vlr::pagefile::begin_update(*file_);
    for (std::uint32_t i : order) insert(i, 0);
    if (vlr::pagefile::end_update(*file_) != 0) fail("commit");
  }

  // Here the update is begun and ended inside the loop, which makes each record a commit of its
  // own; fill() differs only in where that pair stands.
  void fill_sync(const Order& order) override {
    for (std::uint32_t i : order) {
      vlr::pagefile::begin_update(*file_);
      insert(i, 0);
      if (vlr::pagefile::end_update(*file_) != 0) fail("commit");
    }
  }

  // Goes around the tree's insert: it finds the stored record and writes new value bytes straight
  // into it. This is possible only because generation 1 has the same length as generation 0.
  void overwrite(const Order& order) override {
    vlr::pagefile::begin_update(*file_);
    vlr::tree::RecordTree tree(*file_);
    for (std::uint32_t i : order) {
      const vlr::tree::FoundRecord found = tree.find_exact_with_page(probe(i));
      // The keys must all be there from an earlier fill; a missing one stops the run, since there
      // would be nothing to write into.
      if (found.record == nullptr) fail("overwrite: missing key");
      make_value(i, 1, found.record->data());  // same key and lengths: changed in place
      // The bytes were changed without a tree call, so the page file has to be told which page
      // they are on.
      file_->mark_changed(*found.page);
    }
    if (vlr::pagefile::end_update(*file_) != 0) fail("commit");
  }

  // Walks the tree by repeated search: each record found is the starting point for the next. For n
  // records that makes n + 1 calls of next_after, the last answering null.
  std::uint64_t read_sequential() override {
    vlr::pagefile::begin_access(*file_, true);
    vlr::tree::RecordTree tree(*file_);
    std::uint64_t count = 0;
    // A record with an empty key and no data serves as the starting point below the 16-byte keys,
    // so the first search answers the first record.
    vlr::pagefile::StoredRecord* minimum = vlr::pagefile::new_record(0, 0);
    const vlr::pagefile::StoredRecord* at = tree.next_after(*minimum);
    // Needed for the first search only; the loop goes on from the records of the tree.
    vlr::pagefile::free_record(minimum);
    while (at != nullptr) {
      ++count;
      at = tree.next_after(*at);
    }
    vlr::pagefile::end_access(*file_);
    return count;
  }

  std::uint64_t read_random(const Order& order) override {
    vlr::pagefile::begin_access(*file_, true);
    vlr::tree::RecordTree tree(*file_);
    std::uint64_t found = 0;
    // The comparison counts as 1 for a key that was found and 0 for one that was not.
    for (std::uint32_t i : order) found += tree.find_exact(probe(i)) != nullptr;
    vlr::pagefile::end_access(*file_);
    return found;
  }

  // delete_record takes a stored record, not a key, so each key is looked up first and the time
  // covers both steps. An Order does not repeat a key, so no search is for a record this loop has
  // already deleted.
  void delete_random(const Order& order) override {
    vlr::pagefile::begin_update(*file_);
    vlr::tree::RecordTree tree(*file_);
    for (std::uint32_t i : order) tree.delete_record(tree.find_exact(probe(i)));
    if (vlr::pagefile::end_update(*file_) != 0) fail("commit");
  }

  // The pointers are cleared after release, which makes a second call do nothing. probe() builds
  // its record again when next asked.
  void close() override {
    if (file_) vlr::pagefile::close_page_file(*file_);
    file_.reset();
    if (probe_ != nullptr) vlr::pagefile::free_record(probe_);
    probe_ = nullptr;
  }

  ~TreeEngine() override { close(); }

 private:
  // Ends the child process with status 1 before any figures are sent, which run_in_child takes as
  // a run that did not finish.
  [[noreturn]] static void fail(const char* what) {
    std::fprintf(stderr, "tree_bench: vellanor: %s failed\n", what);
    std::exit(1);
  }

  // Key and value are written straight into a newly made record, which is then handed to the tree
  // and not touched here again.
  void insert(std::uint32_t i, std::uint32_t generation) {
    vlr::pagefile::StoredRecord* record = vlr::pagefile::new_record(kKeyBytes, kValueBytes);
    make_key(i, record->bytes());
    make_value(i, generation, record->data());
    vlr::tree::RecordTree(*file_).insert(record);
  }

  // Builds a search key in one record that is made once and then reused, so lookups do not pay for
  // an allocation each. The reference holds the right key only until the next call, which
  // overwrites it.
  const vlr::pagefile::StoredRecord& probe(std::uint32_t i) {
    if (probe_ == nullptr) probe_ = vlr::pagefile::new_record(kKeyBytes, 0);
    make_key(i, probe_->bytes());
    return *probe_;
  }

  std::string folder_;
  std::unique_ptr<vlr::pagefile::PageFile> file_;
  // Owned by the engine: made by the first probe() and freed by close().
  vlr::pagefile::StoredRecord* probe_ = nullptr;
};

// ---- SQLite: a WITHOUT ROWID table keyed by the same bytes ----

class SqliteEngine final : public Engine {
 public:
  SqliteEngine(const std::string& folder, bool wal, std::string cache_pragma)
      : folder_(folder), wal_(wal), cache_pragma_(std::move(cache_pragma)) {}
  const char* name() const override { return wal_ ? "sqlite-wal" : "sqlite"; }

  void create(const std::string& name) override {
    close();
    // Both modes may write to the same folder, so the WAL one has its own name: fillseq.sqlite
    // against fillseq-wal.sqlite.
    const std::string path = folder_ + "/" + name + (wal_ ? "-wal" : "") + ".sqlite";
    std::filesystem::remove(path);
    // With --keep an earlier run may have left files here. A log or journal beside a new database
    // of the same name could be taken for its own, so both go too; removing a file that is not
    // there is no error.
    std::filesystem::remove(path + "-wal");
    std::filesystem::remove(path + "-journal");
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) fail("open");
    exec(wal_ ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE");
    // With FULL, SQLite flushes at each commit in WAL mode as well, which is what makes fillsync a
    // durable workload for both modes.
    exec("PRAGMA synchronous=FULL");
    exec(cache_pragma_.c_str());
    // WITHOUT ROWID keeps the rows in the primary key's own B-tree, so a lookup by k needs one
    // search and not an index search followed by a second one.
    exec("CREATE TABLE kv (k BLOB PRIMARY KEY, v BLOB NOT NULL) WITHOUT ROWID");
    // The statements can be prepared only once the table exists. They are kept for the life of the
    // store, so parsing SQL is not part of the timed work.
    insert_ = prepare("INSERT INTO kv (k, v) VALUES (?, ?)");
    update_ = prepare("UPDATE kv SET v = ? WHERE k = ?");
    select_ = prepare("SELECT v FROM kv WHERE k = ?");
    delete_ = prepare("DELETE FROM kv WHERE k = ?");
  }

  void fill(const Order& order) override {
    exec("BEGIN");
    for (std::uint32_t i : order) put(i);
    exec("COMMIT");
  }

  void fill_sync(const Order& order) override {
    for (std::uint32_t i : order) put(i);  // each statement its own transaction
  }

  void overwrite(const Order& order) override {
    exec("BEGIN");
    std::uint8_t key[kKeyBytes], value[kValueBytes];
    for (std::uint32_t i : order) {
      make_key(i, key);
      make_value(i, 1, value);
      // SQLITE_STATIC means SQLite keeps the pointer and makes no copy, so the buffers must stay
      // unchanged until the step is done. The value is parameter 1 and the key 2 here, the reverse
      // of the insert.
      sqlite3_bind_blob(update_, 1, value, kValueBytes, SQLITE_STATIC);
      sqlite3_bind_blob(update_, 2, key, kKeyBytes, SQLITE_STATIC);
      step_done(update_);
    }
    exec("COMMIT");
  }

  std::uint64_t read_sequential() override {
    // The rows already lie in the order of k, so ORDER BY walks the table without a sort.
    sqlite3_stmt* scan = prepare("SELECT k, v FROM kv ORDER BY k");
    std::uint64_t count = 0;
    while (sqlite3_step(scan) == SQLITE_ROW) {
      // A row counts only when its value is not empty, so the value column is asked for as well as
      // the key.
      count += sqlite3_column_bytes(scan, 1) > 0;
    }
    sqlite3_finalize(scan);
    return count;
  }

  std::uint64_t read_random(const Order& order) override {
    std::uint8_t key[kKeyBytes];
    std::uint64_t found = 0;
    // One transaction around all lookups holds the read lock throughout; otherwise each SELECT
    // would take and release it.
    exec("BEGIN");
    for (std::uint32_t i : order) {
      make_key(i, key);
      sqlite3_bind_blob(select_, 1, key, kKeyBytes, SQLITE_STATIC);
      if (sqlite3_step(select_) == SQLITE_ROW) found += sqlite3_column_bytes(select_, 0) > 0;
      // A statement that has returned a row must be reset before it can be bound again.
      sqlite3_reset(select_);
    }
    exec("COMMIT");
    return found;
  }

  void delete_random(const Order& order) override {
    std::uint8_t key[kKeyBytes];
    exec("BEGIN");
    for (std::uint32_t i : order) {
      make_key(i, key);
      sqlite3_bind_blob(delete_, 1, key, kKeyBytes, SQLITE_STATIC);
      // SQLite also answers done when no row matched, so a missing key passes unnoticed here.
      step_done(delete_);
    }
    exec("COMMIT");
  }

  // The statements are finalized before the database is closed, because sqlite3_close refuses
  // while any are left. Finalizing a null pointer does nothing, so this also works before the
  // first create() and when called twice.
  void close() override {
    for (sqlite3_stmt* s : {insert_, update_, select_, delete_}) sqlite3_finalize(s);
    insert_ = update_ = select_ = delete_ = nullptr;
    if (db_ != nullptr) sqlite3_close(db_);
    db_ = nullptr;
  }

  ~SqliteEngine() override { close(); }

 private:
  // Usually sqlite3_open leaves a handle even when it fails, so its message can still be read; the
  // test covers the case without one.
  [[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "tree_bench: sqlite: %s: %s\n", what, db_ ? sqlite3_errmsg(db_) : "");
    std::exit(1);
  }
  // For statements without results. The SQL text itself becomes the label of the error message.
  void exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sql);
  }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) fail(sql);
    return statement;
  }
  // For statements that return no rows. Outside a BEGIN the commit happens within this step, so
  // fill_sync pays for its flush here. The reset makes the statement ready for the next binding.
  void step_done(sqlite3_stmt* statement) {
    if (sqlite3_step(statement) != SQLITE_DONE) fail("step");
    sqlite3_reset(statement);
  }
  // The bound pointers refer to this call's stack and remain in the statement after it returns, so
  // both parameters have to be bound anew before each step, as they are here.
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
  std::string cache_pragma_;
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
    // With MDB_NOSUBDIR the path names the data file itself, and LMDB puts its lock file beside it
    // with this suffix.
    std::filesystem::remove(path + "-lock");
    check(mdb_env_create(&env_), "env");
    // The map size is set before the environment is opened: 16 GiB with 8-byte pointers, 1 GiB
    // otherwise. A store that outgrows it makes a put or commit fail, and check() ends the run.
    check(mdb_env_set_mapsize(env_, kLmdbMapBytes), "mapsize");
    // No flag relaxes syncing, so each commit of a write transaction is flushed, as fillsync
    // requires.
    check(mdb_env_open(env_, path.c_str(), MDB_NOSUBDIR, 0644), "open");
    // The handle of the unnamed database is opened in a transaction of its own; once that commits,
    // later transactions can use it.
    MDB_txn* txn = begin(0);
    check(mdb_dbi_open(txn, nullptr, 0, &dbi_), "dbi");
    check(mdb_txn_commit(txn), "commit");
  }

  void fill(const Order& order) override {
    MDB_txn* txn = begin(0);
    for (std::uint32_t i : order) put(txn, i, 0);
    check(mdb_txn_commit(txn), "commit");
  }

  void fill_sync(const Order& order) override {
    for (std::uint32_t i : order) {
      MDB_txn* txn = begin(0);
      put(txn, i, 0);
      check(mdb_txn_commit(txn), "commit");
    }
  }

  // A put without flags replaces the value of an existing key, so the same helper serves for
  // filling and overwriting; only the generation differs.
  void overwrite(const Order& order) override {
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
    // The cursor is closed before its transaction ends. A read-only transaction has nothing to
    // commit, so aborting it is simply how it is released.
    mdb_cursor_close(cursor);
    mdb_txn_abort(txn);
    return count;
  }

  std::uint64_t read_random(const Order& order) override {
    MDB_txn* txn = begin(MDB_RDONLY);
    std::uint8_t bytes[kKeyBytes];
    std::uint64_t found = 0;
    for (std::uint32_t i : order) {
      make_key(i, bytes);
      // The key only points at the local bytes, which are rewritten for the next lookup.
      MDB_val key{kKeyBytes, bytes}, value;
      found += mdb_get(txn, dbi_, &key, &value) == 0;
    }
    mdb_txn_abort(txn);
    return found;
  }

  void delete_random(const Order& order) override {
    MDB_txn* txn = begin(0);
    std::uint8_t bytes[kKeyBytes];
    for (std::uint32_t i : order) {
      make_key(i, bytes);
      MDB_val key{kKeyBytes, bytes};
      // No value is given: this database has one value per key, so the key alone picks the record.
      mdb_del(txn, dbi_, &key, nullptr);
    }
    check(mdb_txn_commit(txn), "commit");
  }

  // Closing the environment ends the use of its database handle too; create() opens a new one.
  void close() override {
    if (env_ != nullptr) mdb_env_close(env_);
    env_ = nullptr;
  }

  ~LmdbEngine() override { close(); }

 private:
  // LMDB answers 0 for success; its other codes are its own or the system's error numbers, and
  // mdb_strerror has a text for both.
  static void check(int rc, const char* what) {
    if (rc == 0) return;
    std::fprintf(stderr, "tree_bench: lmdb: %s: %s\n", what, mdb_strerror(rc));
    std::exit(1);
  }
  // Flags of 0 start a write transaction, MDB_RDONLY one for reading. The caller must commit or
  // abort it, since LMDB allows a single writer at a time.
  MDB_txn* begin(unsigned flags) {
    MDB_txn* txn = nullptr;
    check(mdb_txn_begin(env_, nullptr, flags, &txn), "begin");
    return txn;
  }
  // The local buffers need to last only for the call, because mdb_put copies them into the
  // database.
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

// ---- what the process does: flushes, memory ----

// Every data flush of the process, whoever asks for it (the driver, SQLite
// and LMDB all flush through these two calls), is counted on its way to the
// kernel, so that the bench can say how many flushes one commit takes.
std::uint64_t flushes = 0;
// Reads and writes at an offset are counted the same way.
std::uint64_t positioned_writes = 0;
// A forked child has its own copies of these counters, so the parent does not see them move; the
// child sends its figures back in Result.
std::uint64_t positioned_reads = 0;

}  // namespace

// Defined in the program under the C library's name, so that calls from a shared library bind to
// it too. It makes the system call directly, as calling fdatasync would come back here. It stands
// outside the unnamed namespace because names inside one are not visible to the linker.
extern "C" int fdatasync(int fd) {
  ++flushes;
  return static_cast<int>(syscall(SYS_fdatasync, fd));
}

// Counts calls, not bytes, and includes those that fail. Result and errno are those of the system
// call.
extern "C" ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  ++positioned_writes;
  return static_cast<ssize_t>(syscall(SYS_pwrite64, fd, buffer, count, offset));
}

// Code built for large files may call this name instead. It goes through pwrite, so a write is
// counted once under either name.
extern "C" ssize_t pwrite64(int fd, const void* buffer, size_t count, off_t offset) {
  return pwrite(fd, buffer, count, offset);
}

extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  ++positioned_reads;
  return static_cast<ssize_t>(syscall(SYS_pread64, fd, buffer, count, offset));
}

// Forwards to pread for the same reason: both names share one count.
extern "C" ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) {
  return pread(fd, buffer, count, offset);
}

// Shares the counter with fdatasync, so an engine's flushes add up whichever of the two it uses.
extern "C" int fsync(int fd) {
  ++flushes;
  return static_cast<int>(syscall(SYS_fsync, fd));
}

namespace {

// A field of /proc/self/status in KiB, or 0.
long status_kib(const char* field) {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  long kib = 0;
  const std::size_t length = std::strlen(field);
  while (std::fgets(line, sizeof line, status) != nullptr) {
    // The colon must follow the name directly, so a field whose name merely begins the same way
    // does not match.
    if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
      // atol skips the blanks after the colon and stops at the unit, so a line with 1234 kB gives
      // 1234.
      kib = std::atol(line + length + 1);
      break;
    }
  }
  std::fclose(status);
  return kib;
}

// The highest peak before the last restart.
long earlier_peak_kib = 0;

// Hands freed memory back and starts the peak over from the resident size
// of this moment, so that the next workload's peak is its own.
void restart_peak() {
  // Saved first, because the restart below makes the kernel forget it and whole_run_peak_mib()
  // still needs it.
  earlier_peak_kib = std::max(earlier_peak_kib, status_kib("VmHWM"));
  // Trimming comes before the restart; otherwise memory already freed by the last workload would
  // count towards the next one's peak.
  malloc_trim(0);
  // If this file cannot be opened, the peak just runs on, and a later fill may show the peak of an
  // earlier one.
  if (std::FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", clear);
    std::fclose(clear);
  }
}

double peak_mib() { return static_cast<double>(status_kib("VmHWM")) / 1024; }
double whole_run_peak_mib() {
  return static_cast<double>(std::max(earlier_peak_kib, status_kib("VmHWM"))) / 1024;
}

// This machine's rate of the smallest durable write: 4 KiB written in place
// and flushed, over and over, for about a second.
double durable_writes_per_second(const std::string& folder) {
  const std::string path = folder + "/calibration";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return 0;
  std::vector<std::uint8_t> block(4096, 0x5A);
  // The first write makes the file grow, which costs more than a write in place, so it is done
  // before the clock starts.
  if (::pwrite(fd, block.data(), block.size(), 0) != 4096 || ::fdatasync(fd) != 0) {
    ::close(fd);
    return 0;
  }
  int done = 0;
  const auto start = std::chrono::steady_clock::now();
  double seconds = 0;
  while (seconds < 1.0) {
    // Flips a bit in the next byte each time, starting over after 4096, so that no block equals
    // the one written before it.
    block[done % block.size()] ^= 1;
    if (::pwrite(fd, block.data(), block.size(), 0) != 4096 || ::fdatasync(fd) != 0) break;
    ++done;
    seconds = seconds_since(start);
  }
  ::close(fd);
  std::filesystem::remove(path);
  // The time runs to the end of the last write, a little over a second, and the division uses that
  // actual time. If the first timed write fails, seconds is still 0 and so is the answer.
  return seconds > 0 ? done / seconds : 0;
}

// ---- running and reporting ----

enum Workload { kFillSeq, kFillRandom, kOverwrite, kReadSeq, kReadRandom, kDeleteRandom, kFillSync };
// Only these workloads start on a fresh store with the peak restarted, so only they have a peak to
// print.
constexpr bool is_fill(int w) { return w == kFillSeq || w == kFillRandom || w == kFillSync; }

// Travels through a pipe as raw bytes, so it must hold plain numbers only, no strings or pointers.
// A figure left at 0 means not measured and is printed as a dash.
struct Result {
  double ops_per_second[kWorkloadCount] = {};
  double peak_mib[kWorkloadCount] = {};  // the fills' peaks
  double overall_peak_mib = 0;
  double flushes_per_commit = 0;         // in fillsync
  double writes_per_commit = 0;          // positioned writes, in fillsync
  double reads_per_commit = 0;           // positioned reads, in fillsync
  double durable_writes_per_second = 0;  // measured just before and after fillsync
  // Set by the parent once the child has ended well; the child sends it as false.
  bool ran = false;
};

struct Plan {
  Options options;
  std::uint32_t reads = 0;       // lookups in readrandom
  std::uint32_t sync_commits = 0;
  // parse() lets only fillrandom, overwrite and deleterandom be set.
  bool skip[kWorkloadCount] = {};
  // Points into argv, which lasts as long as the process.
  const char* sqlite_cache_mb = nullptr;  // nullptr: the driver's clean ceiling
};

// Answers operations per second, or 0 when the clock saw no time pass, which the report shows as a
// dash.
double timed(std::uint64_t ops, const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  const double seconds = seconds_since(start);
  return seconds > 0 ? static_cast<double>(ops) / seconds : 0;
}

// The order matters: each workload runs on the store the last fill left, the deletes come after
// the reads because they empty it, and fillsync gets a store of its own.
void run_sequence(Engine& engine, const Plan& plan, Result& out) {
  const std::uint32_t n = plan.options.num;
  const Order in_order = Order::sequential(n);
  // Serves both fillrandom and deleterandom, so the records are deleted in the order in which they
  // were inserted.
  const Order shuffled = Order::shuffled(n, n, 20261222);
  const Order lookups = Order::shuffled(n, n, 19700101);
  // The same seed and range as the overwrites: the lookups are the first plan.reads keys of that
  // order.
  const Order reads = Order::shuffled(n, plan.reads, 19700101);
  // The range equals the count, so fillsync writes the keys from 0 up to its number of commits,
  // shuffled.
  const Order sync_order = Order::shuffled(plan.sync_commits, plan.sync_commits, 42);

  auto fill = [&](int w, const char* name, const Order& order) {
    // Creating closes the store before it, so its memory is released before the peak is restarted,
    // and neither step is in the timed part.
    engine.create(name);
    restart_peak();
    out.ops_per_second[w] = timed(order.size(), [&] { engine.fill(order); });
    out.peak_mib[w] = peak_mib();
  };
  // Cannot be skipped, since the reads need a store even when all optional workloads are left out.
  fill(kFillSeq, "fillseq", in_order);
  if (!plan.skip[kFillRandom]) fill(kFillRandom, "fillrandom", shuffled);
  if (!plan.skip[kOverwrite]) out.ops_per_second[kOverwrite] = timed(n, [&] { engine.overwrite(lookups); });
  std::uint64_t seen = 0;
  out.ops_per_second[kReadSeq] = timed(n, [&] { seen = engine.read_sequential(); });
  // A wrong count is only reported; the sequence goes on and the rate is kept.
  if (seen != n) std::fprintf(stderr, "tree_bench: %s: readseq saw %llu records\n", engine.name(),
                              static_cast<unsigned long long>(seen));
  out.ops_per_second[kReadRandom] = timed(reads.size(), [&] { seen = engine.read_random(reads); });
  if (seen != reads.size()) {
    std::fprintf(stderr, "tree_bench: %s: readrandom found %llu records\n", engine.name(),
                 static_cast<unsigned long long>(seen));
  }
  if (!plan.skip[kDeleteRandom]) {
    out.ops_per_second[kDeleteRandom] = timed(n, [&] { engine.delete_random(shuffled); });
  }
  engine.create("fillsync");
  // Measured before the counters are read, because its own writes and flushes are counted too.
  out.durable_writes_per_second = durable_writes_per_second(plan.options.folder);
  restart_peak();
  const std::uint64_t flushes_before = flushes;
  const std::uint64_t writes_before = positioned_writes;
  const std::uint64_t reads_before = positioned_reads;
  out.ops_per_second[kFillSync] = timed(sync_order.size(), [&] { engine.fill_sync(sync_order); });
  // The number of commits is at least 100, so this does not divide by zero.
  const auto per_commit = [&](std::uint64_t count) {
    return static_cast<double>(count) / static_cast<double>(sync_order.size());
  };
  out.flushes_per_commit = per_commit(flushes - flushes_before);
  out.writes_per_commit = per_commit(positioned_writes - writes_before);
  out.reads_per_commit = per_commit(positioned_reads - reads_before);
  out.peak_mib[kFillSync] = peak_mib();
  // A disk shared with other work is measured again after, and the better
  // rate counts, so that the fraction printed errs low.
  out.durable_writes_per_second =
      std::max(out.durable_writes_per_second, durable_writes_per_second(plan.options.folder));
  engine.close();
}

// Runs the engine's sequence in a child process and reads back its figures.
bool run_in_child(const std::function<std::unique_ptr<Engine>()>& make, const Plan& plan,
                  Result& result) {
  int ends[2];
  if (pipe(ends) != 0) return false;
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    close(ends[0]);
    Result figures;
    std::unique_ptr<Engine> engine = make();
    run_sequence(*engine, plan, figures);
    engine.reset();
    figures.overall_peak_mib = whole_run_peak_mib();
    // The struct is far smaller than a pipe's buffer, so it goes through in one write and the
    // parent can take it in one read.
    ssize_t unused = write(ends[1], &figures, sizeof figures);
    (void)unused;
    // Leaves without running exit handlers or flushing output buffers copied from the parent, and
    // without returning into main, which would go on to the next engine.
    _exit(0);
  }
  // The parent must drop its write end; otherwise, if the child died without answering, the read
  // below would wait forever and not see the end of the pipe.
  close(ends[1]);
  const bool answered = read(ends[0], &result, sizeof result) == static_cast<ssize_t>(sizeof result);
  close(ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  result.ran = answered && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result.ran;
}

// The order is shared by EngineIndex, the makers in main and the columns of the report, so an
// engine has to be added in all of them at the same place.
constexpr const char* kEngineNames[] = {"vellanor", "sqlite", "sqlite-wal", "lmdb"};
constexpr int kEngineCount = 4;
enum EngineIndex { kVellanor, kSqlite, kSqliteWal, kLmdb };

// Each option takes a value. Answers false for an unknown option or name, a missing value or zero
// records, and main then prints the usage.
bool parse(int argc, char** argv, Plan& plan, bool (&wanted)[kEngineCount]) {
  Options& options = plan.options;
  // Below zero means not given, so that --reads 0 can still ask for no lookups.
  long reads = -1;
  std::fill(std::begin(wanted), std::end(wanted), true);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    if (arg == "--num") {
      options.num = static_cast<std::uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
    } else if (arg == "--reads") {
      reads = std::strtol(value.c_str(), nullptr, 10);
    } else if (arg == "--sqlite-cache-mb") {
      // Taken from argv and not from value, which is gone after this turn of the loop.
      plan.sqlite_cache_mb = argv[i];
    } else if (arg == "--keep") {
      options.folder = value;
      options.keep = true;
    } else if (arg == "--skip") {
      for (const std::string& name : split_list(value)) {
        const int w = static_cast<int>(std::find_if(std::begin(kWorkloads), std::end(kWorkloads),
                                                    [&](const char* k) { return name == k; }) -
                                       std::begin(kWorkloads));
        // An unknown name gives kWorkloadCount, which this test also turns away before it could be
        // used as an index.
        if (w != kFillRandom && w != kOverwrite && w != kDeleteRandom) return false;
        plan.skip[w] = true;
      }
    } else if (arg == "--engines") {
      // Naming engines replaces the default of running all four.
      std::fill(std::begin(wanted), std::end(wanted), false);
      for (const std::string& name : split_list(value)) {
        const int e = static_cast<int>(std::find_if(std::begin(kEngineNames), std::end(kEngineNames),
                                                    [&](const char* k) { return name == k; }) -
                                       std::begin(kEngineNames));
        if (e == kEngineCount) return false;
        wanted[e] = true;
      }
    } else {
      return false;
    }
  }
  // Text that is not a number also reads as 0 and ends here.
  if (options.num == 0) return false;
  // Capped at the number of records, since an Order cannot give more keys than its range.
  plan.reads = reads < 0 ? options.num : std::min<std::uint32_t>(static_cast<std::uint32_t>(reads), options.num);
  // 1,000,000 records give 1000 commits; 50,000 would give 50 and are raised to 100; 5,000,000
  // would give 5000 and are cut to 2000.
  plan.sync_commits = std::clamp<std::uint32_t>(options.num / 1000, 100, 2000);
  return true;
}

// Above 1 the tree is faster. A dash stands in when either side has no figure, which also avoids
// dividing by zero.
std::string ratio_text(double ours, double theirs) {
  if (ours <= 0 || theirs <= 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", ours / theirs);
  return text;
}

// The format must take exactly one double.
std::string figure_text(double value, const char* format = "%.0f") {
  if (value <= 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

void report(const Plan& plan, const Result (&results)[kEngineCount]) {
  const Options& o = plan.options;
  std::printf("tree_bench: %u records, %zu-byte keys, %zu-byte values; readrandom %u lookups; "
              "fillsync %u commits\n",
              o.num, kKeyBytes, kValueBytes, plan.reads, plan.sync_commits);
  std::printf("%s\n", BenchMemory(plan.sqlite_cache_mb)
                          .header("; LMDB map " + std::to_string(kLmdbMapBytes >> 20) +
                                  " MiB (mapped: the system's page cache holds what it reads)")
                          .c_str());
  std::printf("%-13s %11s %11s %11s %11s %9s %9s\n", "ops/s", kEngineNames[0], kEngineNames[1],
              kEngineNames[2], kEngineNames[3], "/sqlite*", "/lmdb");
  for (int w = 0; w < kWorkloadCount; ++w) {
    if (plan.skip[w]) {
      std::printf("%-13s skipped at this size (one commit of %u random changes)\n", kWorkloads[w], o.num);
      continue;
    }
    const double ours = results[kVellanor].ops_per_second[w];
    // An engine that was not run has 0, so the other journal mode's figure is used.
    const double best_sqlite = std::max(results[kSqlite].ops_per_second[w],
                                        results[kSqliteWal].ops_per_second[w]);
    std::printf("%-13s", kWorkloads[w]);
    for (const Result& r : results) std::printf(" %11s", figure_text(r.ops_per_second[w]).c_str());
    std::printf(" %9s %9s\n", ratio_text(ours, best_sqlite).c_str(),
                ratio_text(ours, results[kLmdb].ops_per_second[w]).c_str());
    // Passes on all four engines, with 0 for those that did not run; skipped workloads never get
    // here.
    for (int e = 0; e < kEngineCount; ++e) {
      record_result("tree_bench", kWorkloads[w], o.num, kEngineNames[e], results[e].ops_per_second[w]);
    }
  }
  std::printf("(/sqlite*: against the faster of SQLite's rollback and WAL journals in each row)\n");
  for (int w = 0; w < kWorkloadCount; ++w) {
    if (!is_fill(w) || plan.skip[w]) continue;
    char label[32];
    std::snprintf(label, sizeof label, "peak MiB %s", kWorkloads[w]);
    std::printf("%-22s", label);
    for (const Result& r : results) std::printf(" %11s", figure_text(r.peak_mib[w], "%.1f").c_str());
    std::printf("\n");
  }
  // The goal printed below is the clean ceiling plus 64 MiB: a ceiling of 256 gives 320.
  const vlr::pagefile::CacheSettings& cache = vlr::pagefile::cache_settings();
  std::printf("vellanor's cache: clean pages up to %llu MiB (floor %llu MiB), changed pages %llu MiB in "
              "memory; goal for the fills' peaks: at most %llu MiB\n",
              static_cast<unsigned long long>(cache.clean_ceiling / vlr::pagefile::kMiB),
              static_cast<unsigned long long>(cache.clean_floor / vlr::pagefile::kMiB),
              static_cast<unsigned long long>(cache.changed_budget / vlr::pagefile::kMiB),
              static_cast<unsigned long long>(cache.clean_ceiling / vlr::pagefile::kMiB + 64));
  std::printf("%-22s", "peak MiB, whole run");
  for (const Result& r : results) std::printf(" %11s", figure_text(r.overall_peak_mib, "%.1f").c_str());
  std::printf("\n");
  // The pointer to member picks the figure, so one row printer serves all three counts.
  const auto per_commit_row = [&](const char* label, double Result::*figure) {
    std::printf("%-22s", label);
    for (const Result& r : results) std::printf(" %11s", figure_text(r.*figure, "%.2f").c_str());
    std::printf("\n");
  };
  per_commit_row("flushes per commit", &Result::flushes_per_commit);
  per_commit_row("pwrites per commit", &Result::writes_per_commit);
  per_commit_row("preads per commit", &Result::reads_per_commit);
  const Result& ours = results[kVellanor];
  // Both figures are divisors below, so the line is left out unless each is above zero.
  if (ours.ran && ours.durable_writes_per_second > 0 && ours.flushes_per_commit > 0) {
    // With 500 durable writes per second and 2 flushes a commit, 250 commits per second are
    // possible; 200 made would print as 0.80.
    const double allowed = ours.durable_writes_per_second / ours.flushes_per_commit;
    std::printf("fillsync: this disk does %.0f 4 KiB writes + data flush per second (the better of "
                "before and after); at %.2f flushes "
                "a commit that allows %.0f commits/s; vellanor made %.0f, %.2f of it\n",
                ours.durable_writes_per_second, ours.flushes_per_commit, allowed,
                ours.ops_per_second[kFillSync], ours.ops_per_second[kFillSync] / allowed);
  }
}

}  // namespace

// Exits with 2 for bad arguments and 1 when the folder cannot be made or an engine did not finish,
// otherwise 0.
int main(int argc, char** argv) {
  Plan plan;
  bool wanted[kEngineCount];
  if (!parse(argc, argv, plan, wanted)) {
    std::fprintf(stderr,
                 "usage: tree_bench [--num N] [--reads M] [--skip W,...] [--engines E,...] "
                 "[--keep DIR] [--sqlite-cache-mb M]\n");
    return 2;
  }
  Options& options = plan.options;
  if (options.keep) {
    std::filesystem::create_directories(options.folder);
  } else {
    std::string pattern = (std::filesystem::temp_directory_path() / "tree-bench-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters in place, so it needs the string's own
    // buffer.
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("tree_bench: mkdtemp");
      return 1;
    }
    options.folder = pattern;
  }

  const std::string& folder = options.folder;
  const BenchMemory memory(plan.sqlite_cache_mb);
  // Only stored here and called in the child, so that no open database is carried across the fork.
  const std::function<std::unique_ptr<Engine>()> makers[kEngineCount] = {
      [&] { return std::unique_ptr<Engine>(new TreeEngine(folder)); },
      [&] { return std::unique_ptr<Engine>(new SqliteEngine(folder, false, memory.sqlite_pragma())); },
      [&] { return std::unique_ptr<Engine>(new SqliteEngine(folder, true, memory.sqlite_pragma())); },
      [&] { return std::unique_ptr<Engine>(new LmdbEngine(folder)); },
  };
  Result results[kEngineCount];
  int status = 0;
  // One engine after another, so that they do not compete for the disk or processor.
  for (int e = 0; e < kEngineCount; ++e) {
    if (!wanted[e]) continue;
    if (!run_in_child(makers[e], plan, results[e])) {
      std::fprintf(stderr, "tree_bench: %s did not finish; its figures are incomplete\n", kEngineNames[e]);
      status = 1;
    }
  }
  // Printed even when an engine failed; its column then shows dashes.
  report(plan, results);

  if (!options.keep) {
    // A failure to clean up is swallowed, so the exit status speaks only of the runs.
    std::error_code ignored;
    std::filesystem::remove_all(options.folder, ignored);
  }
  return status;
}
