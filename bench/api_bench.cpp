// A user's work through the installed library (only <vellanor/vellanor.h>)
// and the vlr tool, against SQLite's C API and its sqlite3 shell, in one
// run; then the same work from Python, the vellanor module against Python's
// sqlite3 module (bench/api_bench.py, run with the interpreter --python
// names). The table is a CSV of people: ID, a 10-character NAME (each name
// about twice), a CITY, an AMOUNT with two places and a DATE, with a unique
// key on ID and a key with duplicates on NAME; in SQLite a typed table with
// a unique index on ID and an index on NAME.
//
//   api_bench [--num N] [--sqlite-cache-mb M] [--python PYTHON] [--skip W,...]
//             [--threads T,...] [--limit S] [--keep DIR]
//
// N rows (default 1,000,000). Each row prints the operations per second of
// both sides and the ratio driver ÷ SQLite (above 1 the driver is faster).
// The reads run on a shared open as File::open opens a file by default,
// and on an ordinary SQLite connection. The threads row walks the NAME key
// in T threads at once (default 1, 2, 4 and 8): one read-only File and a
// Table per thread, against one SQLite connection per thread. --skip leaves
// out rows: load-tool, load-library, changes (the updates and deletes),
// threads, python. A program run (vlr import, the sqlite3 shell) that takes
// longer than S seconds (default 600) is stopped and its row says so. Every
// SQLite connection gets a page cache of the driver's clean-page ceiling
// unless --sqlite-cache-mb gives it M MiB (bench/benchmemory.h); the
// interpreter gets the same figure.

#include <sqlite3.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <vellanor/vellanor.h>

#include "benchmemory.h"
#include "benchoptions.h"
#include "benchresults.h"

namespace {

// Gets, range starts and updates are drawn with repeats, so these counts hold even when the table
// has fewer rows; only the deletes, which need different IDs, shrink with a small table.
constexpr std::uint32_t kGets = 100000;
constexpr std::uint32_t kRanges = 10000;
// The SQLite range query in reads() spells out the same number as LIMIT 100. Change both together,
// or the two sides read different rows and their sums no longer agree.
constexpr std::uint32_t kRangeRows = 100;
constexpr std::uint32_t kChanges = 100000;
constexpr std::uint32_t kChangesPerTransaction = 1000;
constexpr const char* kSqliteShell = "/usr/bin/sqlite3";
constexpr const char* kTable = "PEOPLE";

const char* const kCities[] = {"Amsterdam", "Bergen", "Cork",     "Dresden", "Eindhoven", "Florence", "Ghent",
                               "Hamburg",   "Innsbruck", "Jena",  "Krakow",  "Lyon",      "Malmo",    "Nantes",
                               "Oslo",      "Porto",  "Quimper",  "Riga",    "Seville",   "Turin"};

// The order of threads matters: a count is compared with one thread only if a 1 came before it in
// the list. parse() sets folder and keep together; when folder stays empty, main picks a temporary
// one and removes it at the end.
struct Options {
  std::uint32_t num = 1000000;
  const char* sqlite_cache_mb = nullptr;
  std::string python;
  std::vector<std::string> skip;
  std::vector<int> threads = {1, 2, 4, 8};
  int limit_seconds = 600;
  std::string folder;
  bool keep = false;
  bool skips(const char* what) const { return std::find(skip.begin(), skip.end(), what) != skip.end(); }
};

// The steady clock is used because a change of the system's time does not move it.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Times one call of work, with everything the callable opens and closes inside it. A time of zero
// gives 0, which the report prints as a dash, rather than a division by zero.
double rate(std::uint64_t operations, const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  const double seconds = seconds_since(start);
  return seconds > 0 ? static_cast<double>(operations) / seconds : 0;
}

// Ends the process from any depth with status 1. std::exit does not unwind the stack, so the
// folder clean-up at the end of main is not reached.
[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "api_bench: %s\n", what.c_str());
  std::exit(1);
}

// ---- the rows, the same for every side ----

std::uint64_t mix(std::uint64_t x) {
  // Each step can be undone (a shifted xor, or a multiplication by an odd number modulo 2^64), so
  // different inputs give different results. Zero would map to zero; the callers add 1 or 77
  // first.
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

std::string name_of(std::uint32_t i, std::uint32_t n) {
  // The remainder makes the names repeat. With n = 10 it is i % 6: rows 0 to 3 share their names
  // with rows 6 to 9, while rows 4 and 5 have a name of their own.
  std::uint64_t h = mix((i % (n / 2 + 1)) + 77);
  std::string name(10, 'a');
  // Takes the hash apart as base-26 digits, lowest first. Ten digits need about 1.4e14 values,
  // well within 64 bits, so the later letters do not run out of hash.
  for (char& c : name) {
    c = static_cast<char>('a' + h % 26);
    h /= 26;
  }
  name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name;
}

// Everything in a row follows from its index and n, with no random state, so the same n gives the
// same file in each run.
void write_csv(const std::string& path, std::uint32_t n) {
  std::ofstream out(path, std::ios::binary);
  out << "ID,NAME,CITY,AMOUNT,DATE\n";
  const std::chrono::sys_days first = std::chrono::year(2000) / 1 / 1;
  char line[128];
  for (std::uint32_t i = 0; i < n; ++i) {
    // One hash feeds three columns: the whole value gives the date, the bits from 8 up the city
    // and the bits from 20 up the amount.
    const std::uint64_t h = mix(i + 1);
    // The offset is 0 to 8999 days, so the dates run from 2000-01-01 to 2024-08-21.
    const std::chrono::year_month_day day{first + std::chrono::days(h % 9000)};
    // Kept in whole cents, 0 to 9,999,999, so that no rounding enters the text: 1234505 is written
    // as 12345.05, the %02 keeping the zero.
    const std::uint64_t cents = (h >> 20) % 10000000;
    std::snprintf(line, sizeof line, "%u,%s,%s,%llu.%02llu,%04d-%02u-%02u\n", i + 1, name_of(i, n).c_str(),
                  kCities[(h >> 8) % std::size(kCities)], static_cast<unsigned long long>(cents / 100),
                  static_cast<unsigned long long>(cents % 100), static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    out << line;
  }
}

// The rows of the CSV file, each split at its commas (the file has no
// quoted values).
template <typename Each>
void read_csv(const std::string& path, Each each) {
  // The parts handed to each are views into line, which the next getline overwrites. They hold
  // only during the call, so a callback must copy what it wants to keep.
  std::ifstream in(path, std::ios::binary);
  std::string line;
  std::getline(in, line);  // the header
  std::string_view parts[5];
  while (std::getline(in, line)) {
    std::string_view rest = line;
    for (std::string_view& part : parts) {
      // Without a comma the part takes all that is left and rest becomes empty, which is how the
      // fifth field ends. A shorter line would leave its later parts empty, and a sixth field
      // would be dropped.
      const std::size_t comma = rest.find(',');
      part = rest.substr(0, comma);
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    each(parts);
  }
}

vlr::Schema people_schema() {
  // Both ways of loading use this one schema: load_with_tools() writes it out as JSON for vlr
  // create, and load_library() passes it to create. The field and key names must match the strings
  // that the reads and changes look up.
  vlr::Schema schema;
  schema.fields = {{.name = "ID", .type = vlr::FieldType::kLong},
                   {.name = "NAME", .type = vlr::FieldType::kString, .size = 10},
                   {.name = "CITY", .type = vlr::FieldType::kString, .size = 12},
                   {.name = "AMOUNT", .type = vlr::FieldType::kDecimal, .size = 5, .decimals = 2},
                   {.name = "DATE", .type = vlr::FieldType::kDate}};
  schema.keys = {{.name = "BY_ID", .components = {{.field = "ID"}}},
                 {.name = "BY_NAME", .components = {{.field = "NAME"}}, .duplicates = true}};
  return schema;
}

// ID is not declared as the primary key, so in SQLite it is an ordinary column and not the rowid.
// A lookup by ID goes through the people_id index and from there to the row.
constexpr const char* kSqliteTable =
    "CREATE TABLE people (ID INTEGER, NAME TEXT, CITY TEXT, AMOUNT REAL, DATE TEXT)";
constexpr const char* kSqliteIndexes[] = {"CREATE UNIQUE INDEX people_id ON people(ID)",
                                          "CREATE INDEX people_name ON people(NAME)"};

// Random IDs from 1 to n: with repeats, or all different (at most n).
std::vector<std::uint32_t> random_ids(std::uint32_t n, std::uint32_t count, std::uint32_t seed, bool distinct) {
  // The generator starts from the caller's seed, and each caller makes one list and gives it to
  // both sides, so both do the same work in the same order.
  std::mt19937 random(seed);
  std::vector<std::uint32_t> ids;
  if (distinct) {
    // Shuffles all the IDs from 1 to n and keeps the first count of them, so none can come twice.
    // It holds n numbers for a moment even if few are wanted.
    ids.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) ids[i] = i + 1;
    std::shuffle(ids.begin(), ids.end(), random);
    ids.resize(std::min(count, n));
  } else {
    ids.resize(count);
    for (auto& id : ids) id = random() % n + 1;
  }
  return ids;
}

// ---- programs a user runs ----

// Runs a program with its output thrown away; answers its seconds, or a
// negative number when it failed or was stopped after limit seconds.
double run_program(const std::vector<std::string>& args, int limit_seconds, bool& stopped) {
  std::vector<char*> argv;
  // execv wants pointers to non-const characters. These point into the strings of args, which must
  // stay unchanged until the child has called execv.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::fflush(stdout);  // or the child's copy of the buffer would print it again
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  // The child leaves through _exit, which does not flush the stdio buffers or run the exit
  // handlers it inherited from the parent. execv does not search PATH, so args[0] must be a path.
  // Only standard output is thrown away; the program's error messages still appear.
  if (child == 0) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  stopped = false;
  int status = 0;
  // With WNOHANG, waitpid answers 0 while the child is still running. The loop sleeps 2 ms between
  // looks, so a measured time can be a little over the true one, which counts only for very short
  // runs.
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (seconds_since(start) > limit_seconds) {
      kill(child, SIGKILL);
      // The second, blocking wait collects the killed child, which would otherwise stay behind as
      // a zombie. The caller tells a stop from a failure by stopped, since both answer -1.
      waitpid(child, &status, 0);
      stopped = true;
      return -1;
    }
    usleep(2000);
  }
  const double seconds = seconds_since(start);
  // A program ended by a signal counts as failed too, not only one with a non-zero exit status.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "api_bench: %s failed\n", args[0].c_str());
    return -1;
  }
  return seconds;
}

// ---- the SQLite side ----

class Sqlite {
 public:
  Sqlite(const std::string& path, const std::string& cache_pragma, int flags = 0) {
    if (flags == 0) flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) fail("sqlite: cannot open " + path);
    exec("PRAGMA synchronous=FULL");
    exec(cache_pragma.c_str());
  }
  ~Sqlite() {
    // The statements go first: sqlite3_close refuses to close a connection that still has
    // unfinalized ones.
    for (sqlite3_stmt* s : statements_) sqlite3_finalize(s);
    sqlite3_close(db_);
  }
  // A copy would finalize the same statements and close the same connection a second time.
  Sqlite(const Sqlite&) = delete;
  Sqlite& operator=(const Sqlite&) = delete;

  void exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(std::string(sql) + ": " + sqlite3_errmsg(db_));
  }
  // The statement belongs to this object and lives until its destructor, so callers reset it but
  // must not finalize it.
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) fail(std::string(sql) + ": " + sqlite3_errmsg(db_));
    statements_.push_back(s);
    return s;
  }
  // For statements that return no rows. The reset makes the statement ready for the next bind and
  // step; without it the next bind would be refused.
  void done(sqlite3_stmt* s) {
    if (sqlite3_step(s) != SQLITE_DONE) fail(std::string("sqlite: ") + sqlite3_errmsg(db_));
    sqlite3_reset(s);
  }

 private:
  sqlite3* db_ = nullptr;
  std::vector<sqlite3_stmt*> statements_;
};

// What a read of a row takes from it: the ID and the NAME.
struct Seen {
  std::uint64_t rows = 0;
  std::uint64_t sum = 0;
  void sqlite_row(sqlite3_stmt* s) {
    ++rows;
    sum += static_cast<std::uint64_t>(sqlite3_column_int64(s, 0)) + static_cast<std::uint64_t>(sqlite3_column_bytes(s, 1));
    // The pointer is dropped; the call makes SQLite hand over the text itself, as as_string does
    // on the driver's side.
    sqlite3_column_text(s, 1);
  }
  void driver_row(const vlr::Record& r) {
    ++rows;
    sum += static_cast<std::uint64_t>(r["ID"].as_int()) + r["NAME"].as_string().size();
  }
};

// Seen::sqlite_row reads columns 0 and 1 by position, so ID and NAME must stay first.
constexpr const char* kSqliteColumns = "SELECT ID, NAME, CITY, AMOUNT, DATE FROM people";

// The order text is joined straight onto the SELECT, so it must be empty or begin with a space.
// Preparing the statement happens here and is therefore part of the caller's timing.
std::uint64_t sqlite_walk(Sqlite& db, const char* order) {
  sqlite3_stmt* s = db.prepare((std::string(kSqliteColumns) + order).c_str());
  Seen seen;
  while (sqlite3_step(s) == SQLITE_ROW) seen.sqlite_row(s);
  sqlite3_reset(s);
  return seen.rows;
}

// ---- the report ----

struct Row {
  Row(std::string workload_, std::uint64_t operations_, double driver_ = 0, double sqlite_ = 0, std::string note_ = {})
      : workload(std::move(workload_)), operations(operations_), driver(driver_), sqlite(sqlite_),
        note(std::move(note_)) {}
  std::string workload;
  std::uint64_t operations = 0;
  double driver = 0;  // operations per second; 0 when it did not run
  double sqlite = 0;
  std::string note;
};

class Report {
 public:
  explicit Report(std::uint32_t n) : n_(n) {}
  // A figure of 0 means that side has no result: it prints as a dash, leaves the ratio out, and
  // record_result writes no line for it. The ratio needs both figures.
  void add(Row row) {
    std::printf("%-48s %10llu %13s %13s %7s  %s\n", row.workload.c_str(),
                static_cast<unsigned long long>(row.operations), figure(row.driver).c_str(),
                figure(row.sqlite).c_str(),
                row.driver > 0 && row.sqlite > 0 ? ratio(row.driver / row.sqlite).c_str() : "-", row.note.c_str());
    // Shows each row as soon as it is measured, also when the output goes to a pipe or a file,
    // where it would otherwise wait in the buffer.
    std::fflush(stdout);
    record_result("api_bench", row.workload, n_, "vellanor", row.driver);
    record_result("api_bench", row.workload, n_, "sqlite", row.sqlite);
  }
  void heading() {
    std::printf("%-48s %10s %13s %13s %7s\n", "workload", "operations", "driver op/s", "sqlite op/s", "ratio");
  }

 private:
  static std::string figure(double value) {
    if (value <= 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
  }
  static std::string ratio(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
  }
  std::uint32_t n_;
};

// ---- the runs ----

class ApiBench {
 public:
  ApiBench(const Options& o, const BenchMemory& memory)
      : o_(o), memory_(memory), report_(o.num), csv_(o.folder + "/people.csv"),
        tool_file_(o.folder + "/tool.vlr"), library_file_(o.folder + "/library.vlr"),
        shell_db_(o.folder + "/shell.sqlite"), api_db_(o.folder + "/api.sqlite") {}

  // load_with_tools() must come first, because it leaves behind the table file and the SQLite
  // database that the reads, threads and changes open. The changes follow the full walks, which
  // expect to see exactly n rows, and the deletes would break that count.
  void run() {
    write_csv(csv_, o_.num);
    report_.heading();
    load_with_tools();
    load_with_libraries();
    reads();
    if (!o_.skips("threads")) threads();
    if (!o_.skips("changes")) changes();
    if (!o_.skips("python")) python();
  }

 private:
  // vlr import into a table created from the schema, against the sqlite3
  // shell's .import into a typed table and its two indexes.
  void load_with_tools() {
    const std::string table = tool_file_ + "\\!" + kTable;
    const std::string schema_path = o_.folder + "/people.json";
    // The stream is a temporary, closed at the end of this statement, so the schema is completely
    // on disk before vlr create reads it.
    std::ofstream(schema_path) << people_schema().to_json();
    bool stopped = false;
    // Runs even when the import is to be skipped, and its time is not reported. The table it
    // leaves is why the library loads below ask for replace.
    if (run_program({VLR_TOOL_PATH, "create", table, "--schema", schema_path}, o_.limit_seconds, stopped) < 0) {
      fail("vlr create failed");
    }
    Row row{"CSV load: vlr import / sqlite3 .import", o_.num};
    if (o_.skips("load-tool")) {
      row.note = "(vlr import skipped at this size; the table was loaded through the library)";
      load_library(tool_file_, true);
    } else {
      const double seconds = run_program({VLR_TOOL_PATH, "import", table, "--from", csv_}, o_.limit_seconds, stopped);
      if (seconds > 0) row.driver = o_.num / seconds;
      // A stopped import may have left the table half filled, so it is replaced and loaded again
      // outside the timing. The driver's figure stays 0, and the row shows a dash with the note.
      if (stopped) {
        row.note = "(vlr import stopped after " + std::to_string(o_.limit_seconds) + " s; loaded through the library)";
        load_library(tool_file_, true);
      }
    }
    // A folder given with --keep can still hold the database of an earlier run, in which CREATE
    // TABLE would fail.
    std::filesystem::remove(shell_db_);
    // The shell works through these arguments in order. The table has to exist before .import,
    // which would otherwise create one itself without these column types, and the indexes come
    // after the rows. The time covers all of it, the start of the shell included.
    std::vector<std::string> shell = {kSqliteShell, shell_db_, memory_.sqlite_pragma(), kSqliteTable,
                                      ".mode csv", ".import --skip 1 " + csv_ + " people"};
    for (const char* index : kSqliteIndexes) shell.emplace_back(index);
    const double seconds = run_program(shell, o_.limit_seconds, stopped);
    if (seconds > 0) row.sqlite = o_.num / seconds;
    // The SQLite side has no second way to load, and the later runs need this database, so a
    // timeout here ends the whole benchmark.
    if (stopped) fail("the sqlite3 shell did not load the CSV in time");
    report_.add(row);
  }

  // The library's append and build against SQLite's inserts in one
  // transaction and CREATE INDEX, both parsing the same CSV.
  void load_with_libraries() {
    if (o_.skips("load-library")) return;
    Row row{"CSV load: append+build / INSERT+CREATE INDEX", o_.num};
    row.driver = rate(o_.num, [&] { load_library(library_file_, false); });
    std::filesystem::remove(api_db_);
    // The connection lives inside the timed work, so opening the database, the commit, both
    // indexes and the close all count.
    row.sqlite = rate(o_.num, [&] {
      Sqlite db(api_db_, memory_.sqlite_pragma());
      db.exec(kSqliteTable);
      sqlite3_stmt* insert = db.prepare("INSERT INTO people VALUES (?, ?, ?, ?, ?)");
      // One transaction around all the rows; otherwise each insert would be a transaction of its
      // own and wait for the disk under synchronous=FULL.
      db.exec("BEGIN");
      read_csv(csv_, [&](const std::string_view (&p)[5]) {
        // A string_view has no terminating zero, which strtoll and strtod need, hence the
        // temporary string.
        sqlite3_bind_int64(insert, 1, std::strtoll(std::string(p[0]).c_str(), nullptr, 10));
        // SQLITE_STATIC tells SQLite not to copy the text. That holds because the views stay valid
        // until done() has stepped the statement, and the next row binds new ones before the next
        // step.
        sqlite3_bind_text(insert, 2, p[1].data(), static_cast<int>(p[1].size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, p[2].data(), static_cast<int>(p[2].size()), SQLITE_STATIC);
        sqlite3_bind_double(insert, 4, std::strtod(std::string(p[3]).c_str(), nullptr));
        sqlite3_bind_text(insert, 5, p[4].data(), static_cast<int>(p[4].size()), SQLITE_STATIC);
        db.done(insert);
      });
      db.exec("COMMIT");
      for (const char* index : kSqliteIndexes) db.exec(index);
    });
    report_.add(row);
    // No later run uses these two files; the reads and changes work on the ones from
    // load_with_tools().
    std::filesystem::remove(library_file_);
    std::filesystem::remove(api_db_);
  }

  // The calls go in a fixed order: open the stream, append the rows, end the stream, then build.
  // Pass replace when the path may already hold the table, as it does after vlr create.
  void load_library(const std::string& path, bool replace) {
    vlr::File file = vlr::File::open(path, {.create = true});
    vlr::Table table = file.create(kTable, people_schema(), {.replace = replace});
    // One record serves all the rows. Each of its five fields is set again for every row, so
    // nothing is carried over from the row before.
    vlr::Record record = table.new_record();
    vlr::Stream stream = table.stream();
    read_csv(csv_, [&](const std::string_view (&p)[5]) {
      record["ID"] = std::strtoll(std::string(p[0]).c_str(), nullptr, 10);
      record["NAME"] = p[1];
      record["CITY"] = p[2];
      record["AMOUNT"] = p[3];
      record["DATE"] = p[4];
      table.append(record);
    });
    stream.end();
    table.build();
  }

  // Scans, point gets and range queries on a shared open.
  void reads() {
    vlr::File file = vlr::File::open(tool_file_);
    vlr::Table table = file.table(kTable);
    Sqlite db(shell_db_, memory_.sqlite_pragma());
    const std::uint32_t n = o_.num;

    auto walk = [&](const char* label, vlr::Range range, const char* order) {
      Row row{label, n};
      Seen seen;
      row.driver = rate(n, [&] {
        for (const vlr::Record& r : range) seen.driver_row(r);
      });
      std::uint64_t rows = 0;
      row.sqlite = rate(n, [&] { rows = sqlite_walk(db, order); });
      // The rate is worked out from n, so it is only right if both sides really saw n rows;
      // otherwise the note gives the two counts.
      if (seen.rows != n || rows != n) {
        row.note = "(saw " + std::to_string(seen.rows) + " and " + std::to_string(rows) + " rows)";
      }
      report_.add(row);
    };
    walk("scan, record order (shared open)", table.records(), "");
    walk("scan, NAME key order (shared open)", table.by_key("BY_NAME"), " ORDER BY NAME");

    const std::vector<std::uint32_t> gets = random_ids(n, kGets, 1, false);
    Row row{"point gets by ID", gets.size()};
    Seen driver_seen, sqlite_seen;
    row.driver = rate(gets.size(), [&] {
      for (std::uint32_t id : gets) {
        // A missing row adds nothing to the sum, so a get that finds a row on one side only shows
        // up in the comparison below.
        if (std::optional<vlr::Record> r = table.get("BY_ID", vlr::KeyValue(std::int64_t{id}))) driver_seen.driver_row(*r);
      }
    });
    sqlite3_stmt* get = db.prepare((std::string(kSqliteColumns) + " WHERE ID = ?").c_str());
    row.sqlite = rate(gets.size(), [&] {
      for (std::uint32_t id : gets) {
        sqlite3_bind_int64(get, 1, id);
        if (sqlite3_step(get) == SQLITE_ROW) sqlite_seen.sqlite_row(get);
        // The step stops at the row without running on to the end, so the statement is still
        // active; it must be reset before the next ID can be bound.
        sqlite3_reset(get);
      }
    });
    if (driver_seen.sum != sqlite_seen.sum) row.note = "(the two sides found different rows)";
    report_.add(row);

    const std::vector<std::uint32_t> starts = random_ids(n, kRanges, 2, false);
    // An operation here is a whole range, not a row. A start near the end yields fewer rows on
    // both sides: with n = 1,000,000, ID 999,951 gives 50.
    row = Row("range queries of 100 rows by ID", starts.size());
    driver_seen = sqlite_seen = {};
    row.driver = rate(starts.size(), [&] {
      for (std::uint32_t id : starts) {
        std::uint32_t taken = 0;
        for (const vlr::Record& r : table.by_key("BY_ID").from(std::int64_t{id})) {
          driver_seen.driver_row(r);
          if (++taken == kRangeRows) break;
        }
      }
    });
    sqlite3_stmt* range = db.prepare((std::string(kSqliteColumns) + " WHERE ID >= ? ORDER BY ID LIMIT 100").c_str());
    row.sqlite = rate(starts.size(), [&] {
      for (std::uint32_t id : starts) {
        sqlite3_bind_int64(range, 1, id);
        while (sqlite3_step(range) == SQLITE_ROW) sqlite_seen.sqlite_row(range);
        sqlite3_reset(range);
      }
    });
    if (driver_seen.sum != sqlite_seen.sum) row.note = "(the two sides read different rows)";
    report_.add(row);
  }

  // T threads each walk the NAME key at once.
  void threads() {
    const std::uint32_t n = o_.num;
    vlr::File file = vlr::File::open(tool_file_, {.access = vlr::Access::kReadOnly});
    double one_driver = 0, one_sqlite = 0;
    for (int count : o_.threads) {
      // The count is widened to 64 bits before the multiplication, so many threads over a large
      // table do not overflow it.
      Row row{"threads walking NAME, read-only: " + std::to_string(count), std::uint64_t{n} * count};
      row.driver = at_once(count, n, [&](std::latch& ready, std::latch& go) {
        vlr::Table table = file.table(kTable);
        Seen seen;
        // What comes before this line, opening the table, is left out of the timing. Each walk
        // must count ready down once, or at_once() waits for ever.
        ready.count_down();
        go.wait();
        for (const vlr::Record& r : table.by_key("BY_NAME")) seen.driver_row(r);
        return seen.rows;
      });
      row.sqlite = at_once(count, n, [&](std::latch& ready, std::latch& go) {
        // NOMUTEX drops SQLite's own locking of the connection, which is allowed because each
        // connection stays within the thread that opened it.
        Sqlite db(shell_db_, memory_.sqlite_pragma(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
        sqlite3_stmt* s = db.prepare((std::string(kSqliteColumns) + " ORDER BY NAME").c_str());
        Seen seen;
        ready.count_down();
        go.wait();
        while (sqlite3_step(s) == SQLITE_ROW) seen.sqlite_row(s);
        return seen.rows;
      });
      // The figures for one thread become the base for the counts after it. With --threads 2,1,4
      // the row for 2 has no note, and the row for 4 compares itself with 1.
      if (count == 1) {
        one_driver = row.driver;
        one_sqlite = row.sqlite;
      } else if (one_driver > 0 && one_sqlite > 0) {
        char text[96];
        std::snprintf(text, sizeof text, "(%.2f and %.2f times one thread)", row.driver / one_driver,
                      row.sqlite / one_sqlite);
        row.note = text;
      }
      report_.add(row);
    }
  }

  // Rows per second of count threads that each make ready, wait for go,
  // and walk n rows.
  static double at_once(int count, std::uint32_t n,
                        const std::function<std::uint64_t(std::latch&, std::latch&)>& walk) {
    std::latch ready(count), go(1);
    // Sized before the threads start, so each writes its own element without a lock, and the
    // vector does not move under them. The elements are read only after the joins.
    std::vector<std::uint64_t> seen(count);
    std::vector<std::thread> walkers;
    // The index t is captured by value because the loop goes on changing it; the latches and seen
    // are shared by reference and outlive the threads, which are all joined below.
    for (int t = 0; t < count; ++t) walkers.emplace_back([&, t] { seen[t] = walk(ready, go); });
    ready.wait();
    // Taken before go opens, so no walking goes unmeasured. The clock stops when the last thread
    // is joined, so the slowest one sets the rate.
    const auto start = std::chrono::steady_clock::now();
    go.count_down();
    for (std::thread& w : walkers) w.join();
    const double seconds = seconds_since(start);
    for (std::uint64_t rows : seen) {
      if (rows != n) std::fprintf(stderr, "api_bench: a thread saw %llu rows\n", static_cast<unsigned long long>(rows));
    }
    return seconds > 0 ? static_cast<double>(n) * count / seconds : 0;
  }

  // Updates of AMOUNT and deletes by ID, in transactions of 1,000.
  void changes() {
    const std::uint32_t n = o_.num;
    vlr::File file = vlr::File::open(tool_file_);
    vlr::Table table = file.table(kTable);
    Sqlite db(shell_db_, memory_.sqlite_pragma());

    // Each batch has a Transaction of its own, committed before the next begins. 2,500 IDs make
    // batches of 1,000, 1,000 and 500, the inner bound cutting the last one short.
    auto in_transactions = [&](const std::vector<std::uint32_t>& ids, auto each) {
      for (std::size_t at = 0; at < ids.size(); at += kChangesPerTransaction) {
        vlr::Transaction transaction(file);
        for (std::size_t i = at; i < std::min(ids.size(), at + kChangesPerTransaction); ++i) each(ids[i]);
        transaction.commit();
      }
    };
    // Takes the same batches as above, so both sides commit equally often. bind only sets the
    // parameters; done() runs the statement and resets it.
    auto in_sqlite_transactions = [&](const std::vector<std::uint32_t>& ids, sqlite3_stmt* s, auto bind) {
      for (std::size_t at = 0; at < ids.size(); at += kChangesPerTransaction) {
        db.exec("BEGIN");
        for (std::size_t i = at; i < std::min(ids.size(), at + kChangesPerTransaction); ++i) {
          bind(s, ids[i]);
          db.done(s);
        }
        db.exec("COMMIT");
      }
    };

    // An ID may come twice, which does no harm: the new amount depends on the ID alone. These run
    // before the deletes, as an update of a missing ID ends the run.
    const std::vector<std::uint32_t> updates = random_ids(n, kChanges, 3, false);
    Row row{"updates of AMOUNT, 1,000 a transaction", updates.size()};
    row.driver = rate(updates.size(), [&] {
      in_transactions(updates, [&](std::uint32_t id) {
        // The new amount is a number of quarters, which a double holds exactly and two decimals
        // can show: ID 7 gets 1.75.
        std::optional<vlr::Record> r = table.get("BY_ID", vlr::KeyValue(std::int64_t{id}));
        if (!r) fail("update: ID " + std::to_string(id) + " is missing");
        (*r)["AMOUNT"] = static_cast<double>(id % 100000) / 4;
        table.put(*r);
      });
    });
    sqlite3_stmt* update = db.prepare("UPDATE people SET AMOUNT = ? WHERE ID = ?");
    row.sqlite = rate(updates.size(), [&] {
      in_sqlite_transactions(updates, update, [](sqlite3_stmt* s, std::uint32_t id) {
        sqlite3_bind_double(s, 1, static_cast<double>(id % 100000) / 4);
        sqlite3_bind_int64(s, 2, id);
      });
    });
    report_.add(row);

    // The IDs must differ, since deleting one twice would end the run as missing. At most half the
    // rows go: n = 150,000 gives 75,000 deletes, and the row's note says so.
    const std::vector<std::uint32_t> deletes = random_ids(n, std::min(kChanges, n / 2), 4, true);
    row = Row("deletes by ID, 1,000 a transaction", deletes.size());
    if (deletes.size() < kChanges) row.note = "(half the rows at this size)";
    row.driver = rate(deletes.size(), [&] {
      in_transactions(deletes, [&](std::uint32_t id) {
        std::optional<vlr::Record> r = table.get("BY_ID", vlr::KeyValue(std::int64_t{id}));
        if (!r) fail("delete: ID " + std::to_string(id) + " is missing");
        table.erase(*r);
      });
    });
    sqlite3_stmt* erase = db.prepare("DELETE FROM people WHERE ID = ?");
    row.sqlite = rate(deletes.size(), [&] {
      in_sqlite_transactions(deletes, erase, [](sqlite3_stmt* s, std::uint32_t id) { sqlite3_bind_int64(s, 1, id); });
    });
    report_.add(row);
  }

  // The Python rows: the script prints one line per row, tab-separated:
  // workload, operations, driver op/s, SQLite op/s, note.
  void python() {
    if (o_.python.empty()) {
      std::printf("%-48s (no --python interpreter given)\n", "Python rows skipped");
      return;
    }
    // run_program throws the script's standard output away, so the results come back through this
    // file.
    const std::string out = o_.folder + "/python.tsv";
    const std::vector<std::string> args = {o_.python,
                                           VLR_API_BENCH_SCRIPT,
                                           "--csv",
                                           csv_,
                                           "--folder",
                                           o_.folder,
                                           "--num",
                                           std::to_string(o_.num),
                                           "--sqlite-cache-mb",
                                           std::to_string(memory_.sqlite_cache_mib()),
                                           "--out",
                                           out};
    bool stopped = false;
    // The script does several workloads in one run, so it gets four times the limit: 2,400 seconds
    // by default.
    if (run_program(args, o_.limit_seconds * 4, stopped) < 0) {
      std::printf("%-48s %s\n", "Python rows", stopped ? "(stopped: took too long)" : "(the script failed)");
      return;
    }
    std::ifstream in(out);
    std::string line;
    while (std::getline(in, line)) {
      std::vector<std::string> parts;
      std::size_t from = 0;
      // Cuts at each tab and keeps empty fields, so the columns stay in their places; the text
      // after the last tab is added below the loop.
      for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1) {
        parts.push_back(line.substr(from, tab - from));
      }
      parts.push_back(line.substr(from));
      // The note may be left out, but the first four columns are needed; blank or short lines are
      // passed over.
      if (parts.size() < 4) continue;
      report_.add({"Python: " + parts[0], std::strtoull(parts[1].c_str(), nullptr, 10),
                   std::strtod(parts[2].c_str(), nullptr), std::strtod(parts[3].c_str(), nullptr),
                   parts.size() > 4 ? parts[4] : ""});
    }
  }

  // References, not copies: the options and memory settings in main must outlive this object.
  const Options& o_;
  const BenchMemory& memory_;
  Report report_;
  std::string csv_, tool_file_, library_file_, shell_db_, api_db_;
};

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Every option takes a value, so a last argument standing alone is an error, whatever it is.
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    if (arg == "--num") {
      o.num = static_cast<std::uint32_t>(std::strtoul(value, nullptr, 10));
    } else if (arg == "--sqlite-cache-mb") {
      // Keeps the pointer itself, which is good for the whole run because argv lasts as long as
      // the program.
      o.sqlite_cache_mb = value;
    } else if (arg == "--python") {
      o.python = value;
    } else if (arg == "--skip") {
      o.skip = split_list(value);
      for (const std::string& s : o.skip) {
        // An unknown name is refused, so a misspelt one does not quietly leave its workload in the
        // run.
        if (s != "load-tool" && s != "load-library" && s != "changes" && s != "threads" && s != "python") return false;
      }
    } else if (arg == "--threads") {
      o.threads.clear();
      // Text that is not a number, and counts below 1, become 1.
      for (const std::string& t : split_list(value)) o.threads.push_back(std::max(1, std::atoi(t.c_str())));
    } else if (arg == "--limit") {
      o.limit_seconds = std::max(1, std::atoi(value));
    } else if (arg == "--keep") {
      o.folder = value;
      o.keep = true;
    } else {
      return false;
    }
  }
  // Also catches a --num that is not a number, which strtoul turns into 0.
  return o.num >= 4;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: api_bench [--num N] [--sqlite-cache-mb M] [--python PYTHON] [--skip W,...] "
                 "[--threads T,...] [--limit S] [--keep DIR]\n");
    return 2;
  }
  if (o.folder.empty()) {
    // The process ID keeps the folders of runs going on at the same time apart.
    o.folder = (std::filesystem::temp_directory_path() / ("api-bench-" + std::to_string(::getpid()))).string();
  }
  std::filesystem::create_directories(o.folder);
  const BenchMemory memory(o.sqlite_cache_mb);
  std::printf("api_bench: %u rows of ID, NAME, CITY, AMOUNT, DATE with keys on ID (unique) and NAME; reads on a "
              "shared open; SQLite journal DELETE, synchronous FULL\n",
              o.num);
  std::printf("%s\n", memory.header().c_str());
  if (!o.skip.empty()) {
    std::string skipped;
    for (const std::string& s : o.skip) skipped += (skipped.empty() ? "" : ", ") + s;
    std::printf("skipped at this size: %s\n", skipped.c_str());
  }
  ApiBench(o, memory).run();
  // A folder named with --keep stays, with the CSV and the databases in it; only the temporary one
  // is removed.
  if (!o.keep) std::filesystem::remove_all(o.folder);
  return 0;
}
