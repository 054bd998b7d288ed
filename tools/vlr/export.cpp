// vlr export FILE (--sqlite OUT.db | --sql postgres) [--table T]: every
// table of a data file (or one) into SQL. --sqlite writes a SQLite
// database through the SQLite library, all of it in one transaction;
// --sql postgres prints a script of CREATE TABLE, COPY in CSV form and
// CREATE INDEX for psql. sqltable.h says how tables, columns and keys map.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "drivertable.h"
#include "pagefile/corruption.h"
#include "progress.h"
#include "sqlexport.h"
#include "tablefile.h"
#include "tables/tablewalks.h"

using host::Op;

namespace vlrtool {
namespace {

int usage() {
  std::fprintf(stderr, "usage: vlr export FILE (--sqlite OUT.db | --sql postgres) [--table T]\n");
  return 2;
}

// The names of the file's tables, in their stored characters.
bool table_names(const std::string& path, std::vector<std::string>& names, std::string& problem, int& status) {
  TableFile opened = open_table_file(path);
  if (opened.file == nullptr) {
    problem = opened.problem;
    status = opened.status;
    return false;
  }
  try {
    for (auto name = vlr::next_table_name(*opened.file, std::nullopt); name;
         name = vlr::next_table_name(*opened.file, name)) {
      names.push_back(*name);
    }
  } catch (const vlr::DataCorruption& corruption) {
    problem = "data corruption " + std::to_string(corruption.number());
    status = 1;
  }
  close_table_file(opened);
  return problem.empty();
}

// Writes one table's definition and records to the target; answers a problem.
std::string export_table(const std::string& path, const std::string& name, SqlTarget& target) {
  DriverTable t = open_driver_table(path + "\\!" + name, false);
  if (t.file == nullptr) return t.problem;
  const SqlTable table = sql_table(ansi_to_utf8(name), t);
  if (std::string problem = target.begin_table(table); !problem.empty()) return problem;
  host::DeclaredFile& file = *t.file;
  const TextCodec codec = t.codec(Encoding::kUtf8);
  Progress progress(static_cast<std::uint64_t>(file.run(Op::kRecords).value));
  std::vector<SqlValue> row(table.columns.size());
  file.run(Op::kSetFile);
  for (;;) {
    host::Result read = file.run(Op::kNext);
    if (read.error == host::to_int(host::HostError::kNoRecord)) break;
    if (read.error != 0) return host_error_text(read.error);
    const auto number = static_cast<std::uint32_t>(file.run(Op::kRecordNumber).value);
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
      if (std::string problem = sql_value(t, table.columns[c], codec, number, row[c]); !problem.empty()) {
        return "record " + std::to_string(number) + ", column " + table.columns[c].name + ": " + problem;
      }
    }
    if (std::string problem = target.add_row(row); !problem.empty()) {
      return "record " + std::to_string(number) + ": " + problem;
    }
    progress.step();
  }
  return target.end_table();
}

}  // namespace

int run_export(int argc, char** argv) {
  const char* path = nullptr;
  const char* sqlite = nullptr;
  const char* dialect = nullptr;
  const char* only = nullptr;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--sqlite") == 0 && i + 1 < argc) {
      sqlite = argv[++i];
    } else if (std::strcmp(argv[i], "--sql") == 0 && i + 1 < argc) {
      dialect = argv[++i];
    } else if (std::strcmp(argv[i], "--table") == 0 && i + 1 < argc) {
      only = argv[++i];
    } else if (path == nullptr && argv[i][0] != '-') {
      path = argv[i];
    } else {
      return usage();
    }
  }
  if (path == nullptr || (sqlite == nullptr) == (dialect == nullptr)) return usage();
  if (dialect != nullptr && std::strcmp(dialect, "postgres") != 0) return usage();
  std::vector<std::string> names;
  std::string problem;
  int status = 0;
  if (only != nullptr) {
    names.push_back(only);
  } else if (!table_names(path, names, problem, status)) {
    std::fprintf(stderr, "vlr export: %s: %s\n", path, problem.c_str());
    return status;
  }
  std::unique_ptr<SqlTarget> target =
      sqlite != nullptr ? sqlite_target(sqlite, problem) : postgres_target(stdout);
  if (target == nullptr) {
    std::fprintf(stderr, "vlr export: %s: %s\n", sqlite, problem.c_str());
    return 1;
  }
  for (const std::string& name : names) {
    problem = export_table(path, name, *target);
    if (!problem.empty()) {
      std::fflush(stdout);
      std::fprintf(stderr, "vlr export: %s\\!%s: %s\n", path, name.c_str(), problem.c_str());
      return 1;
    }
  }
  if (problem = target->finish(); !problem.empty()) {
    std::fprintf(stderr, "vlr export: %s: %s\n", sqlite != nullptr ? sqlite : path, problem.c_str());
    return 1;
  }
  return 0;
}

}  // namespace vlrtool
