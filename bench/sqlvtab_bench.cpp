// SQL through the virtual tables against SQLite's own tables: the same
// queries on a live data file (the module "vellanor") and on the table
// `vlr export --sqlite` makes of it (the same columns, an index per key),
// both in one SQLite connection. The table has a unique 32-bit key ID, a
// 20-character NAME, a whole VALUE and a 60-character TEXT. For each query
// the queries per second of both are printed, with the driver's ratio.
//
//   sqlvtab_bench [--num N] [--queries Q] [--width W] [--keep DIR]
//
// N records (default 1,000,000); Q queries of each kind (default 2,000),
// the same random ones for both; a key range covers W keys (default 100).
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "sqlext/vtabmodule.h"
#include "vellanor/vellanor.h"

namespace {

struct Options {
  std::uint32_t num = 1000000;
  std::uint32_t queries = 2000;
  std::uint32_t width = 100;
  std::string folder;
  bool keep = false;
};

const char* kSchema = R"({
  "fields": [
    {"name": "ID", "type": "LONG"},
    {"name": "NAME", "type": "STRING", "size": 20},
    {"name": "VALUE", "type": "LONG"},
    {"name": "TEXT", "type": "STRING", "size": 60}
  ],
  "keys": [{"name": "BY_ID", "components": [{"field": "ID"}]}]
})";

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::fprintf(stderr, "sqlvtab_bench: %s: %s\n", sql.c_str(), message != nullptr ? message : "");
    std::exit(1);
  }
}

void fill(const std::string& path, std::uint32_t num) {
  vlr::File file = vlr::File::open(path, {.create = true});
  vlr::Table table = file.create("T", vlr::Schema::from_json(kSchema));
  {
    vlr::Stream stream = table.stream();
    vlr::Record r = table.new_record();
    for (std::uint32_t i = 1; i <= num; ++i) {
      r["ID"] = i;
      r["NAME"] = "name-" + std::to_string(i * 2654435761u % 1000);
      r["VALUE"] = i % 977;
      r["TEXT"] = std::string(60, static_cast<char>('a' + i % 26));
      table.append(r);
    }
    stream.end();
  }
  table.build();
}

// Runs the statement once for each argument pair; answers the queries per
// second and, in check, the sum of the first column of every answer.
double run(sqlite3* db, const std::string& sql, const std::vector<std::uint32_t>& starts, std::uint32_t width,
           long long& check) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "sqlvtab_bench: %s: %s\n", sql.c_str(), sqlite3_errmsg(db));
    std::exit(1);
  }
  check = 0;
  const auto start = std::chrono::steady_clock::now();
  for (std::uint32_t first : starts) {
    sqlite3_bind_int64(statement, 1, first);
    sqlite3_bind_int64(statement, 2, first + width - 1);
    while (sqlite3_step(statement) == SQLITE_ROW) check += sqlite3_column_int64(statement, 0);
    sqlite3_reset(statement);
  }
  const double seconds = seconds_since(start);
  sqlite3_finalize(statement);
  return static_cast<double>(starts.size()) / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--num") == 0 && i + 1 < argc) {
      options.num = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (std::strcmp(argv[i], "--queries") == 0 && i + 1 < argc) {
      options.queries = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (std::strcmp(argv[i], "--width") == 0 && i + 1 < argc) {
      options.width = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (std::strcmp(argv[i], "--keep") == 0 && i + 1 < argc) {
      options.folder = argv[++i];
      options.keep = true;
    } else {
      std::fprintf(stderr, "usage: sqlvtab_bench [--num N] [--queries Q] [--width W] [--keep DIR]\n");
      return 2;
    }
  }
  if (options.num < options.width || options.width == 0) {
    std::fprintf(stderr, "sqlvtab_bench: --num must be at least --width, which is at least 1\n");
    return 2;
  }
  if (options.folder.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "sqlvtab-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return 1;
    options.folder = pattern;
  }
  std::filesystem::create_directories(options.folder);
  const std::string data = options.folder + "/bench.vlr";
  const std::string exported = options.folder + "/bench.db";
  std::filesystem::remove(data);
  std::filesystem::remove(exported);
  fill(data, options.num);

  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  vlrsql::register_module(db);
  exec(db, "CREATE VIRTUAL TABLE live USING vellanor('" + data + "', 'T')");
  // The table and index the SQLite export makes of T.
  exec(db, "ATTACH '" + exported + "' AS x");
  exec(db, "CREATE TABLE x.T (record INTEGER PRIMARY KEY, ID INTEGER NOT NULL, NAME TEXT NOT NULL, "
           "VALUE INTEGER NOT NULL, TEXT TEXT NOT NULL)");
  exec(db, "INSERT INTO x.T SELECT * FROM live");
  exec(db, "CREATE UNIQUE INDEX x.\"T.BY_ID\" ON T (ID)");

  std::mt19937 random(42);
  std::vector<std::uint32_t> starts(options.queries);
  for (auto& s : starts) s = random() % (options.num - options.width + 1) + 1;

  std::printf("SQL on %u records, %u queries of each kind, ranges of %u keys\n", options.num, options.queries,
              options.width);
  std::printf("%-34s %14s %14s %8s\n", "query", "vellanor q/s", "sqlite q/s", "ratio");
  struct Query {
    const char* name;
    const char* where;
  };
  const Query queries[] = {
      {"key range (sum over W keys)", "SELECT sum(VALUE) FROM %s WHERE ID BETWEEN ?1 AND ?2"},
      {"key lookup", "SELECT VALUE FROM %s WHERE ID = ?1 AND ?2 > 0"},
  };
  int status = 0;
  for (const Query& q : queries) {
    char live[256], plain[256];
    std::snprintf(live, sizeof live, q.where, "live");
    std::snprintf(plain, sizeof plain, q.where, "x.T");
    long long live_check = 0, plain_check = 0;
    const double live_rate = run(db, live, starts, options.width, live_check);
    const double plain_rate = run(db, plain, starts, options.width, plain_check);
    std::printf("%-34s %14.0f %14.0f %7.2fx\n", q.name, live_rate, plain_rate, live_rate / plain_rate);
    if (live_check != plain_check) {
      std::fprintf(stderr, "sqlvtab_bench: %s: the answers differ\n", q.name);
      status = 1;
    }
  }
  sqlite3_close(db);
  if (!options.keep) std::filesystem::remove_all(options.folder);
  return status;
}
