// Key builds through the driver against SQLite's CREATE INDEX on the same
// data, in one run: a table of an ID (32-bit, in no order), a 20-character
// NAME with duplicates and a 60-character TEXT, loaded without keys (the
// driver's records added with append). Each build runs in a child process
// of its own, so that its peak memory above what the process held before
// it can be read. Then the whole load: vlr import --append of a CSV file
// (the tool itself, as a user runs it) against SQLite reading the same CSV
// into a table and indexing it. Times are seconds; the ratio is the
// driver's speed over SQLite's (above 1 the driver is faster).
//
//   build_bench [--num N] [--keep DIR]
//
// Without --num the builds run at 1,000,000 and 10,000,000 records and the
// import at 1,000,000.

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

#include "entry/driver.h"
#include "host/blocks.h"
#include "host/declare.h"

using host::Op;

namespace {

constexpr std::intptr_t kReadWrite = 0x42;
constexpr int kById = 0, kByName = 1;
constexpr std::uint32_t kSqliteBatch = 100000;

struct Options {
  std::vector<std::uint32_t> sizes = {1000000, 10000000};
  std::uint32_t import_size = 1000000;
  std::string folder;
  bool keep = false;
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

// The resident peak of this process above its size when it was reset.
class PeakMeter {
 public:
  PeakMeter() {
    std::ofstream("/proc/self/clear_refs") << "5";
    baseline_ = status_kib("VmHWM");
  }
  double mib() const { return (status_kib("VmHWM") - baseline_) / 1024.0; }

 private:
  static long status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line)) {
      if (line.compare(0, length, field) == 0 && line[length] == ':') return std::atol(line.c_str() + length + 1);
    }
    return 0;
  }
  long baseline_ = 0;
};

struct Measure {
  double seconds = 0;
  double peak_mib = 0;
};

// Runs work in a child process; it answers its own measure through a pipe.
Measure in_child(const std::function<Measure()>& work) {
  int channel[2];
  if (pipe(channel) != 0) std::exit(1);
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    Measure m = work();
    if (write(channel[1], &m, sizeof m) != sizeof m) _exit(1);
    _exit(0);
  }
  close(channel[1]);
  Measure m;
  const bool got = read(channel[0], &m, sizeof m) == sizeof m;
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "build_bench: a measured child failed\n");
    std::exit(1);
  }
  return m;
}

template <typename Work>
Measure measured(Work work) {
  PeakMeter meter;
  const auto start = std::chrono::steady_clock::now();
  work();
  return Measure{seconds_since(start), meter.mib()};
}

void check(int error, const char* what) {
  if (error == 0) return;
  std::fprintf(stderr, "build_bench: %s failed with host error %d\n", what, error);
  std::exit(1);
}

host::FileDeclaration declaration(const std::string& path) {
  host::FileDeclaration d(path + "\\!T");
  d.option_bits(kOptionCreate);
  d.field({.label = "ID"});
  d.field({.label = "NAME", .type = host_type::kString, .element_size = 20});
  d.field({.label = "TEXT", .type = host_type::kString, .element_size = 60});
  d.key({.name = "BY_ID", .components = {host::ascending(1)}});
  d.key({.name = "BY_NAME", .components = {host::ascending(2)}, .flags = kKeyDuplicates});
  return d;
}

std::unique_ptr<host::DeclaredFile> open_driver(const std::string& path) {
  auto file = std::make_unique<host::DeclaredFile>(declaration(path));
  check(file->run(Op::kOpen, {}, {kReadWrite}).error, "open");
  return file;
}

void create_driver(const std::string& path) {
  std::filesystem::remove(path + ".VLR");
  host::DeclaredFile file(declaration(path));
  check(file.run(Op::kCreate).error, "create");
}

// Appends n rows without key maintenance, streamed.
void load_driver(const std::string& path, std::uint32_t n) {
  create_driver(path);
  auto file = open_driver(path);
  file->table()->state_word |= vlr::kStateStreaming;
  std::uint8_t* r = file->record();
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::int32_t id = id_of(i);
    std::memcpy(r, &id, 4);
    const std::string name = name_of(i, n);
    std::memset(r + 4, ' ', 20);
    std::memcpy(r + 4, name.data(), name.size());
    std::memcpy(r + 24, text_of(i).data(), 60);
    check(file->run(Op::kAppend).error, "append");
  }
  file->table()->state_word &= ~vlr::kStateStreaming;
  check(file->run(Op::kFlush).error, "flush");
}

Measure build_driver_key(const std::string& path, int key, std::uint32_t n) {
  return in_child([&] {
    auto file = open_driver(path);
    Measure m = measured([&] { check(file->run_on_key(Op::kBuildKey, key).error, "build"); });
    if (static_cast<std::uint32_t>(file->run_on_key(Op::kRecordsInKey, key).value) != n) {
      std::fprintf(stderr, "build_bench: the key has the wrong number of entries\n");
      std::exit(1);
    }
    return m;
  });
}

class Sqlite {
 public:
  explicit Sqlite(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) fail("open");
    exec("PRAGMA synchronous=FULL");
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

Measure create_index(const std::string& path, const char* sql) {
  return in_child([&] {
    Sqlite db(path);
    return measured([&] { db.exec(sql); });
  });
}

void write_csv(const std::string& path, std::uint32_t n) {
  std::ofstream out(path, std::ios::binary);
  out << "ID,NAME,TEXT\n";
  for (std::uint32_t i = 0; i < n; ++i) out << id_of(i) << ',' << name_of(i, n) << ',' << text_of(i) << '\n';
}

// One CSV row of the file written above: three cells, none quoted.
bool read_row(std::istream& in, std::int64_t& id, std::string& name, std::string& text) {
  std::string line;
  if (!std::getline(in, line)) return false;
  const std::size_t a = line.find(','), b = line.find(',', a + 1);
  id = std::strtoll(line.c_str(), nullptr, 10);
  name.assign(line, a + 1, b - a - 1);
  text.assign(line, b + 1, std::string::npos);
  return true;
}

// The tool as a user runs it; its peak is the whole process's.
Measure import_with_tool(const std::string& table, const std::string& csv) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(1);
    execl(VLR_TOOL_PATH, "vlr", "import", table.c_str(), "--from", csv.c_str(), "--append", nullptr);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "build_bench: vlr import failed\n");
    std::exit(1);
  }
  return Measure{seconds_since(start), static_cast<double>(usage.ru_maxrss) / 1024.0};
}

Measure import_with_sqlite(const std::string& path, const std::string& csv) {
  return in_child([&] {
    std::filesystem::remove(path);
    return measured([&] {
      Sqlite db(path);
      db.exec("CREATE TABLE t (id INTEGER, name TEXT, text TEXT)");
      std::ifstream in(csv, std::ios::binary);
      std::string header;
      std::getline(in, header);
      db.insert([&](std::int64_t& id, std::string& name, std::string& text) { return read_row(in, id, name, text); });
      db.exec("CREATE UNIQUE INDEX t_id ON t(id)");
      db.exec("CREATE INDEX t_name ON t(name)");
    });
  });
}

struct Row {
  std::string workload;
  std::uint32_t records;
  Measure driver;
  Measure sqlite;
};

void print(const std::vector<Row>& rows) {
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
    rows.push_back({"build a 32-bit key", n, build_driver_key(table, kById, n),
                    create_index(db, "CREATE UNIQUE INDEX t_id ON t(id)")});
    rows.push_back({"build a 20-character text key", n, build_driver_key(table, kByName, n),
                    create_index(db, "CREATE INDEX t_name ON t(name)")});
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
    } else if (arg == "--keep" && i + 1 < argc) {
      o.folder = argv[++i];
      o.keep = true;
    } else {
      std::fprintf(stderr, "usage: build_bench [--num N] [--keep DIR]\n");
      return 2;
    }
  }
  if (o.folder.empty()) {
    o.folder = (std::filesystem::temp_directory_path() / ("build-bench-" + std::to_string(::getpid()))).string();
  }
  std::filesystem::create_directories(o.folder);
  vlr::vlr_library_start();
  std::vector<Row> rows = run(o);
  vlr::vlr_library_end();
  std::printf("build_bench: key builds and a CSV load, the driver against SQLite\n");
  print(rows);
  if (!o.keep) std::filesystem::remove_all(o.folder);
  return 0;
}
