// Key builds through the driver against SQLite's CREATE INDEX on the same
// data, in one run: a table of an ID (32-bit, in no order), a 20-character
// NAME with duplicates and a 60-character TEXT, loaded without keys (the
// driver's records added with append). Each build is a program of its own,
// as a user runs it: vlr build --key against the sqlite3 shell's CREATE
// INDEX, so that the peak is each whole process's resident peak. Then the
// whole load: vlr import --append of a CSV file against the sqlite3 shell
// importing the same CSV into a table and indexing it. Times are seconds;
// the ratio is the driver's speed over SQLite's (above 1 the driver is
// faster).
//
//   build_bench [--num N] [--keep DIR] [--load-only] [--sqlite-cache-mb M]
//
// Without --num the builds run at 1,000,000 and 10,000,000 records and the
// import at 1,000,000. --load-only only loads the driver's table of the
// first size into DIR/table.VLR (without keys built), for a profiler to run
// vlr build on. The sqlite3 shell's page cache is the driver's clean-page
// ceiling unless --sqlite-cache-mb gives it M MiB.

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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
constexpr std::uint32_t kSqliteBatch = 100000;
constexpr std::uint32_t kDriverGroup = 100000;
constexpr const char* kSqliteShell = "/usr/bin/sqlite3";

// The first command of every SQLite connection and sqlite3 shell run: the
// page cache each is given.
std::string sqlite_cache_pragma;

struct Options {
  std::vector<std::uint32_t> sizes = {1000000, 10000000};
  std::uint32_t import_size = 1000000;
  std::string folder;
  bool keep = false;
  bool load_only = false;
  const char* sqlite_cache_mb = nullptr;  // nullptr: the driver's clean ceiling
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The i-th row, the same for both engines: IDs are a permutation of the
// 32-bit numbers, names repeat about four times each.
std::int32_t id_of(std::uint32_t i) { return static_cast<std::int32_t>(i * 2654435761u + 12345u); }
std::string name_of(std::uint32_t i, std::uint32_t n) {
  char text[32];
  std::snprintf(text, sizeof text, "name-%010u", (i * 7919u) % (n / 4 + 1));
  return text;
}
std::string text_of(std::uint32_t i) {
  std::string t(60, ' ');
  for (std::size_t b = 0; b < t.size(); ++b) t[b] = static_cast<char>('a' + (i * 31 + b * 7) % 26);
  return t;
}

struct Measure {
  double seconds = 0;
  double peak_mib = 0;
};

void check(int error, const char* what) {
  if (error == 0) return;
  std::fprintf(stderr, "build_bench: %s failed with host error %d\n", what, error);
  std::exit(1);
}

program::FileDeclaration declaration(const std::string& path) { return bench_table_declaration(path); }

std::unique_ptr<program::DeclaredFile> open_driver(const std::string& path) {
  auto file = std::make_unique<program::DeclaredFile>(declaration(path));
  check(file->run(Op::kOpen, {}, {kReadWrite}).error, "open");
  return file;
}

void create_driver(const std::string& path) {
  std::filesystem::remove(path + ".VLR");
  program::DeclaredFile file(declaration(path));
  check(file.run(Op::kCreate).error, "create");
}

// Appends n rows without key maintenance, committed in groups.
void load_driver(const std::string& path, std::uint32_t n) {
  create_driver(path);
  auto file = open_driver(path);
  std::uint8_t* r = file->record();
  for (std::uint32_t i = 0; i < n; ++i) {
    if (i % kDriverGroup == 0) {
      if (i > 0) check(file->run(Op::kCommit).error, "commit");
      check(file->run(Op::kLogoutAdd).error, "logout");
    }
    const std::int32_t id = id_of(i);
    std::memcpy(r, &id, 4);
    const std::string name = name_of(i, n);
    std::memset(r + 4, ' ', 20);
    std::memcpy(r + 4, name.data(), name.size());
    std::memcpy(r + 24, text_of(i).data(), 60);
    check(file->run(Op::kAppend).error, "append");
  }
  check(file->run(Op::kCommit).error, "commit");
}

class Sqlite {
 public:
  explicit Sqlite(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) fail("open");
    exec("PRAGMA synchronous=FULL");
    exec(sqlite_cache_pragma.c_str());
  }
  ~Sqlite() { sqlite3_close(db_); }
  void exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sql);
  }
  // Rows in batches of one transaction each.
  template <typename Row>
  void insert(Row next_row) {
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_prepare_v2(db_, "INSERT INTO t VALUES (?, ?, ?)", -1, &insert, nullptr) != SQLITE_OK) fail("prepare");
    exec("BEGIN");
    std::int64_t id;
    std::string name, text;
    for (std::uint32_t i = 0; next_row(id, name, text); ++i) {
      sqlite3_bind_int64(insert, 1, id);
      sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 3, text.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(insert) != SQLITE_DONE) fail("insert");
      sqlite3_reset(insert);
      if ((i + 1) % kSqliteBatch == 0) {
        exec("COMMIT");
        exec("BEGIN");
      }
    }
    exec("COMMIT");
    sqlite3_finalize(insert);
  }

 private:
  [[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "build_bench: sqlite: %s: %s\n", what, sqlite3_errmsg(db_));
    std::exit(1);
  }
  sqlite3* db_ = nullptr;
};

void load_sqlite(const std::string& path, std::uint32_t n) {
  std::filesystem::remove(path);
  Sqlite db(path);
  db.exec("CREATE TABLE t (id INTEGER, name TEXT, text TEXT)");
  std::uint32_t i = 0;
  db.insert([&](std::int64_t& id, std::string& name, std::string& text) {
    if (i == n) return false;
    id = id_of(i);
    name = name_of(i, n);
    text = text_of(i);
    ++i;
    return true;
  });
}

void write_csv(const std::string& path, std::uint32_t n) {
  std::ofstream out(path, std::ios::binary);
  out << "ID,NAME,TEXT\n";
  for (std::uint32_t i = 0; i < n; ++i) out << id_of(i) << ',' << name_of(i, n) << ',' << text_of(i) << '\n';
}

// Runs programs as a user runs them, their output thrown away, from a small
// process forked before the bench grows: a program's resident peak counts
// from the moment it is forked, so it must not start as a copy of the bench.
class Launcher {
 public:
  Launcher() {
    int down[2], up[2];
    if (pipe(down) != 0 || pipe(up) != 0) std::exit(1);
    pid_ = fork();
    if (pid_ == 0) {
      close(down[1]);
      close(up[0]);
      serve(down[0], up[1]);
      _exit(0);
    }
    close(down[0]);
    close(up[1]);
    to_ = down[1];
    from_ = up[0];
  }
  ~Launcher() {
    close(to_);
    close(from_);
    waitpid(pid_, nullptr, 0);
  }

  // The program's time and whole resident peak; the bench ends if it fails.
  Measure run(const std::vector<std::string>& args) {
    std::string packed;
    for (const std::string& a : args) packed += a + '\0';
    const auto length = static_cast<std::uint32_t>(packed.size());
    if (write(to_, &length, sizeof length) != sizeof length ||
        write(to_, packed.data(), length) != static_cast<ssize_t>(length)) {
      std::exit(1);
    }
    Measure m;
    int status = -1;
    if (read(from_, &m, sizeof m) != sizeof m || read(from_, &status, sizeof status) != sizeof status || status != 0) {
      std::fprintf(stderr, "build_bench: %s failed\n", args[0].c_str());
      std::exit(1);
    }
    return m;
  }

 private:
  static void serve(int in, int out) {
    std::uint32_t length = 0;
    while (read(in, &length, sizeof length) == sizeof length) {
      std::string packed(length, '\0');
      if (read(in, packed.data(), length) != static_cast<ssize_t>(length)) return;
      std::vector<char*> argv;
      for (std::size_t at = 0; at < packed.size(); at = packed.find('\0', at) + 1) argv.push_back(&packed[at]);
      argv.push_back(nullptr);
      const auto start = std::chrono::steady_clock::now();
      const pid_t child = fork();
      if (child == 0) {
        if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(1);
        execv(argv[0], argv.data());
        _exit(127);
      }
      int status = 0;
      rusage usage{};
      wait4(child, &status, 0, &usage);
      const Measure m{seconds_since(start), static_cast<double>(usage.ru_maxrss) / 1024.0};
      const int result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      if (write(out, &m, sizeof m) != sizeof m || write(out, &result, sizeof result) != sizeof result) return;
    }
  }

  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
};

Launcher* launcher = nullptr;

Measure run_program(const char* path, std::vector<std::string> args) {
  args[0] = path;
  return launcher->run(args);
}

Measure build_with_tool(const std::string& table, const char* key) {
  return run_program(VLR_TOOL_PATH, {"vlr", "build", table, "--key", key});
}

Measure index_with_sqlite(const std::string& path, const char* sql) {
  return run_program(kSqliteShell, {"sqlite3", path, sqlite_cache_pragma, sql});
}

Measure import_with_tool(const std::string& table, const std::string& csv) {
  return run_program(VLR_TOOL_PATH, {"vlr", "import", table, "--from", csv, "--append"});
}

// The sqlite3 shell's import into the same table, then its two indexes.
Measure import_with_sqlite(const std::string& path, const std::string& csv) {
  std::filesystem::remove(path);
  return run_program(kSqliteShell, {"sqlite3", path, sqlite_cache_pragma, "CREATE TABLE t (id INTEGER, name TEXT, text TEXT)",
                                    ".mode csv", ".import --skip 1 " + csv + " t",
                                    "CREATE UNIQUE INDEX t_id ON t(id)", "CREATE INDEX t_name ON t(name)"});
}

struct Row {
  std::string workload;
  std::uint32_t records;
  Measure driver;
  Measure sqlite;
};

void print(const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    if (r.driver.seconds > 0) record_result("build_bench", r.workload, r.records, "vellanor", r.records / r.driver.seconds);
    if (r.sqlite.seconds > 0) record_result("build_bench", r.workload, r.records, "sqlite", r.records / r.sqlite.seconds);
  }
  std::printf("%-34s %11s %10s %10s %7s %12s %12s\n", "workload", "records", "driver s", "sqlite s", "ratio",
              "driver MiB", "sqlite MiB");
  for (const Row& r : rows) {
    std::printf("%-34s %11u %10.2f %10.2f %7.2f %12.1f %12.1f\n", r.workload.c_str(), r.records, r.driver.seconds,
                r.sqlite.seconds, r.driver.seconds > 0 ? r.sqlite.seconds / r.driver.seconds : 0, r.driver.peak_mib,
                r.sqlite.peak_mib);
  }
  std::fflush(stdout);
}

std::vector<Row> run(const Options& o) {
  std::vector<Row> rows;
  const std::string table = o.folder + "/table";
  const std::string db = o.folder + "/table.sqlite";
  for (std::uint32_t n : o.sizes) {
    load_driver(table, n);
    load_sqlite(db, n);
    rows.push_back({"build a 32-bit key", n, build_with_tool(table + ".VLR\\!T", "BY_ID"),
                    index_with_sqlite(db, "CREATE UNIQUE INDEX t_id ON t(id)")});
    rows.push_back({"build a 20-character text key", n, build_with_tool(table + ".VLR\\!T", "BY_NAME"),
                    index_with_sqlite(db, "CREATE INDEX t_name ON t(name)")});
    std::filesystem::remove(table + ".VLR");
    std::filesystem::remove(db);
  }
  const std::uint32_t n = o.import_size;
  const std::string csv = o.folder + "/rows.csv";
  write_csv(csv, n);
  create_driver(table);
  rows.push_back({"import --append and build, CSV", n, import_with_tool(table + ".VLR\\!T", csv),
                  import_with_sqlite(db, csv)});
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--num" && i + 1 < argc) {
      const auto n = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
      o.sizes = {n > 4 ? n : 4};
      o.import_size = o.sizes[0];
    } else if (arg == "--load-only") {
      o.load_only = true;
    } else if (arg == "--sqlite-cache-mb" && i + 1 < argc) {
      o.sqlite_cache_mb = argv[++i];
    } else if (arg == "--keep" && i + 1 < argc) {
      o.folder = argv[++i];
      o.keep = true;
    } else {
      std::fprintf(stderr, "usage: build_bench [--num N] [--keep DIR] [--load-only] [--sqlite-cache-mb M]\n");
      return 2;
    }
  }
  if (o.folder.empty()) {
    o.folder = (std::filesystem::temp_directory_path() / ("build-bench-" + std::to_string(::getpid()))).string();
  }
  std::filesystem::create_directories(o.folder);
  Launcher programs;
  launcher = &programs;
  const BenchMemory memory(o.sqlite_cache_mb);
  sqlite_cache_pragma = memory.sqlite_pragma();
  vlr::entry::vlr_library_start();
  if (o.load_only) {
    load_driver(o.folder + "/table", o.sizes[0]);
    vlr::entry::vlr_library_end();
    return 0;
  }
  std::vector<Row> rows = run(o);
  vlr::entry::vlr_library_end();
  std::printf("build_bench: key builds and a CSV load, the driver against SQLite\n");
  std::printf("%s\n", memory.header().c_str());
  print(rows);
  if (!o.keep) std::filesystem::remove_all(o.folder);
  return 0;
}
