// vlr export FILE (--sqlite OUT.db | --sql postgres | --postgres CONNINFO)
// [--table T] [--names lower|as-is]: every table of a data file (or one)
// into SQL. --sqlite writes a SQLite database through the SQLite library,
// all of it in one transaction; --sql postgres prints a script of CREATE
// TABLE, COPY in CSV form and CREATE INDEX for psql; --postgres loads the
// same straight into a server (pgload.cpp). PostgreSQL gets its names in
// lower case unless --names as-is (pgtable.h). sqltable.h says how
// tables, columns and keys map.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "dataname.h"
#include "libraryfile.h"
#include "progressbar.h"
#include "sqlexport.h"
#include "tableshape.h"

namespace vlrtool {
namespace {

// Writes one table's definition and records to the target; answers a problem.
std::string export_table(const vlr::File& file, const std::string& name, SqlTarget& target) {
  try {
    const vlr::Table source = file.table(name);
    const TableShape shape = shape_of(source);
    if (!shape.problem.empty()) return shape.problem;
    const vlr::Schema& schema = source.schema();
    const SqlTable table = sql_table(name, shape, schema.collation == "BINARY");
    if (std::string problem = target.begin_table(table); !problem.empty()) return problem;
    const TextCodec codec(Encoding::kUtf8, schema.oem);
    Progress progress(source.size());
    std::vector<SqlValue> row(table.columns.size());
    for (const vlr::Record& r : source.records()) {
      for (std::size_t c = 0; c < table.columns.size(); ++c) {
        if (std::string problem = sql_value(r, table.columns[c], codec, row[c]); !problem.empty()) {
          return "record " + std::to_string(r.number()) + ", column " + table.columns[c].name + ": " + problem;
        }
      }
      if (std::string problem = target.add_row(row); !problem.empty()) {
        return "record " + std::to_string(r.number()) + ": " + problem;
      }
      progress.step();
    }
  } catch (const std::exception& failure) {
    return reading_problem(failure);
  }
  return target.end_table();
}

}  // namespace

int run_export(const Arguments& arguments) {
  const char* path = arguments.operand(0).c_str();
  const char* sqlite = arguments.value("--sqlite");
  const char* dialect = arguments.value("--sql");
  const char* only = arguments.value("--table");
  const char* conninfo = arguments.value("--postgres");
  const char* names_text = arguments.value("--names");
  const int targets = (sqlite != nullptr) + (dialect != nullptr) + (conninfo != nullptr);
  if (targets != 1) {
    return bad_usage(export_command, targets == 0 ? "--sqlite OUT.db, --sql postgres or --postgres CONNINFO is needed"
                                                  : "give one of --sqlite, --sql and --postgres");
  }
  PgNames pg_names = PgNames::kLowerCase;
  if (names_text != nullptr && sqlite != nullptr) return bad_usage(export_command, "--names is for PostgreSQL");
  if (names_text != nullptr && !parse_pg_names(names_text, pg_names)) {
    return bad_usage(export_command, "--names is lower or as-is");
  }
  // Named in messages instead of the connection string, which may hold a password.
  const char* target_name = sqlite != nullptr ? sqlite : conninfo != nullptr ? "PostgreSQL" : path;
  std::vector<std::string> names;
  std::string problem;
  const DataName named = data_name(path, NameUse::kFile);
  if (!named.problem.empty()) {
    std::fprintf(stderr, "vlr export: %s: %s\n", path, named.problem.c_str());
    return named.status;
  }
  LibraryFile opened = open_existing_file(named.file, false);
  if (!opened.file) {
    // A table named alone is reported as its own open would be.
    if (only != nullptr) {
      std::fprintf(stderr, "vlr export: %s\\!%s: %s\n", path, only, opened.problem.c_str());
      return 1;
    }
    std::fprintf(stderr, "vlr export: %s: %s\n", path, opened.problem.c_str());
    return opened.status;
  }
  if (only != nullptr) {
    names.push_back(only);
  } else {
    try {
      names = opened.file->tables();
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "vlr export: %s: %s\n", path, reading_problem(failure).c_str());
      return 1;
    }
  }
  std::unique_ptr<SqlTarget> target = sqlite != nullptr     ? sqlite_target(sqlite, problem)
                                      : conninfo != nullptr ? postgres_load_target(conninfo, pg_names, problem)
                                                            : postgres_target(stdout, pg_names);
  if (target == nullptr) {
    std::fprintf(stderr, "vlr export: %s: %s\n", target_name, problem.c_str());
    return 1;
  }
  for (const std::string& name : names) {
    problem = export_table(*opened.file, name, *target);
    if (!problem.empty()) {
      std::fflush(stdout);
      std::fprintf(stderr, "vlr export: %s\\!%s: %s\n", path, name.c_str(), problem.c_str());
      return 1;
    }
  }
  if (problem = target->finish(); !problem.empty()) {
    std::fprintf(stderr, "vlr export: %s: %s\n", target_name, problem.c_str());
    return 1;
  }
  return 0;
}


const Command export_command = {
    .name = "export",
    .operands = "FILE",
    .summary = "the tables of a data file into SQLite, a PostgreSQL script or a PostgreSQL server",
    .options = {{.name = "--sqlite", .value = "OUT.db", .help = "into this SQLite database, in one transaction"},
                {.name = "--sql", .value = "postgres", .help = "print a script for psql", .choices = "postgres"},
                {.name = "--postgres", .value = "CONNINFO",
                 .help = "load into a PostgreSQL server through libpq (a connection string), in one transaction"},
                {.name = "--table", .value = "T", .help = "this table alone"},
                {.name = "--names", .value = "lower|as-is",
                 .help = "PostgreSQL's names: in lower case (the default) or as stored, in quotes",
                 .choices = "lower|as-is"}},
    .run = run_export,
    .usage = "FILE (--sqlite OUT.db | --sql postgres | --postgres CONNINFO) [--table T] [--names lower|as-is]",
};

}  // namespace vlrtool
