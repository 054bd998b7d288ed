// vlr sql FILE [--attach NAME=FILE]... [--format text|csv|json] 'SELECT ...':
// SQL over the live tables of data files. Every table of FILE is a virtual
// table of the main schema, and every table of an attached file one of the
// schema NAME; the files are opened shared and for reading only, so other
// processes may write meanwhile and each statement reads what they have
// committed. Rows print as vlr dump prints records.
#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/numbertext.h"
#include "tools/vlr/commands.h"
#include "tools/vlr/fieldtext.h"
#include "tools/vlr/libraryfile.h"
#include "tools/vlr/rowlines.h"
#include "tools/vlr/sqltable.h"
#include "vtabmodule.h"

namespace vlrtool {
namespace {

struct Source {
  std::string schema;  // "main", or the name it is attached as
  std::string path;
};

// A text as an SQL string literal, its quotes doubled.
std::string quote_literal(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

struct DatabaseCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;

std::string run(sqlite3* db, const std::string& statement) {
  char* message = nullptr;
  if (sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return {};
  std::string problem = message != nullptr ? message : sqlite3_errmsg(db);
  sqlite3_free(message);
  return problem;
}

// Shows every table of the source's file in its schema; answers a problem.
std::string show_tables(sqlite3* db, const Source& source, const vlr::File& file) {
  if (source.schema != "main") {
    if (std::string problem = run(db, "ATTACH ':memory:' AS " + quote_identifier(source.schema)); !problem.empty()) {
      return problem;
    }
  }
  for (const std::string& name : file.tables()) {
    const std::string create = "CREATE VIRTUAL TABLE " + quote_identifier(source.schema) + "." +
                               quote_identifier(name) + " USING vellanor(" + quote_literal(source.path) + ", " +
                               quote_literal(name) + ")";
    if (std::string problem = run(db, create); !problem.empty()) return name + ": " + problem;
  }
  return {};
}

Shown shown_of(sqlite3_stmt* statement, int c, Format format) {
  Shown shown{sqlite3_column_name(statement, c), {}, FieldValue::kNumber};
  switch (sqlite3_column_type(statement, c)) {
    case SQLITE_INTEGER: shown.text = std::to_string(sqlite3_column_int64(statement, c)); break;
    case SQLITE_FLOAT: {
      const double d = sqlite3_column_double(statement, c);
      shown.text = vlr::api::real_text(d);
      if (!std::isfinite(d)) shown.kind = FieldValue::kSpecial;
      break;
    }
    case SQLITE_TEXT:
      shown.text.assign(reinterpret_cast<const char*>(sqlite3_column_text(statement, c)),
                        static_cast<std::size_t>(sqlite3_column_bytes(statement, c)));
      shown.kind = FieldValue::kText;
      break;
    case SQLITE_BLOB: {
      const std::string_view bytes(static_cast<const char*>(sqlite3_column_blob(statement, c)),
                                   static_cast<std::size_t>(sqlite3_column_bytes(statement, c)));
      if (format == Format::kText) {
        std::string note = "<";
        note += std::to_string(bytes.size());
        note += " bytes>";
        shown.text = std::move(note);
      } else {
        shown.text = base64_encode(bytes);
        shown.kind = FieldValue::kText;
      }
      break;
    }
    default: shown.kind = FieldValue::kNothing; break;
  }
  return shown;
}

// Runs every statement of the text, printing the rows of those that give
// any; answers a problem.
std::string run_statements(sqlite3* db, const std::string& text, Format format) {
  const char* rest = text.c_str();
  while (*rest != '\0') {
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, rest, -1, &statement, &tail) != SQLITE_OK) return sqlite3_errmsg(db);
    rest = tail;
    if (statement == nullptr) continue;  // only a comment or spaces were left
    const int columns = sqlite3_column_count(statement);
    if (columns > 0 && format == Format::kCsv) {
      std::vector<std::string> names;
      for (int c = 0; c < columns; ++c) names.push_back(sqlite3_column_name(statement, c));
      const std::string heading = csv_heading(names);
      std::fwrite(heading.data(), 1, heading.size(), stdout);
    }
    if (columns > 0 && format == Format::kJson) std::printf("[\n");
    bool first = true;
    int stepped = 0;
    while ((stepped = sqlite3_step(statement)) == SQLITE_ROW) {
      std::vector<Shown> row;
      for (int c = 0; c < columns; ++c) row.push_back(shown_of(statement, c, format));
      const std::string line = line_of(row, format, first);
      std::fwrite(line.data(), 1, line.size(), stdout);
      first = false;
    }
    if (columns > 0 && format == Format::kJson) std::printf("%s]\n", first ? "" : "\n");
    std::string problem = stepped == SQLITE_DONE ? std::string() : std::string(sqlite3_errmsg(db));
    sqlite3_finalize(statement);
    if (!problem.empty()) return problem;
  }
  return {};
}

}  // namespace

int run_sql(const Arguments& arguments) {
  std::vector<Source> sources = {{"main", arguments.operand(0)}};
  const std::string& sql = arguments.operand(1);
  for (const std::string& named : arguments.values("--attach")) {
    const std::size_t equals = named.find('=');
    if (equals == 0 || equals == std::string::npos || equals + 1 == named.size()) {
      return bad_usage(sql_command, "--attach " + named + ": not NAME=FILE");
    }
    sources.push_back({named.substr(0, equals), named.substr(equals + 1)});
  }
  Format format = arguments.has("--json") ? Format::kJson : Format::kText;
  if (const char* f = arguments.value("--format")) {
    if (arguments.has("--json")) return bad_usage(sql_command, "--json and --format are given both");
    parse_format(f, format);  // one of the choices the parser lets through
  }
  std::vector<vlr::File> files;
  for (const Source& source : sources) {
    LibraryFile opened = open_existing_file(source.path, false);
    if (!opened.file) {
      std::fprintf(stderr, "vlr sql: %s: %s\n", source.path.c_str(), opened.problem.c_str());
      return opened.status;
    }
    files.push_back(*opened.file);
  }
  sqlite3* opened = nullptr;
  const int made = sqlite3_open_v2(":memory:", &opened, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  Database db(opened);
  vlrsql::ModuleOptions options;
  // The module's tables open their files as the tool does, with the run's
  // owner password; the files are open already, so no password is asked twice.
  options.open = [](const std::string& path) {
    LibraryFile file = open_existing_file(path, false);
    if (!file.file) throw std::runtime_error(path + ": " + file.problem);
    return *file.file;
  };
  if (made != SQLITE_OK || vlrsql::register_module(db.get(), std::move(options)) != SQLITE_OK) {
    std::fprintf(stderr, "vlr sql: %s\n", db ? sqlite3_errmsg(db.get()) : "SQLite cannot start");
    return 1;
  }
  try {
    for (std::size_t s = 0; s < sources.size(); ++s) {
      if (std::string problem = show_tables(db.get(), sources[s], files[s]); !problem.empty()) {
        std::fprintf(stderr, "vlr sql: %s: %s\n", sources[s].path.c_str(), problem.c_str());
        return 1;
      }
    }
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "vlr sql: %s\n", reading_problem(failure).c_str());
    return 1;
  }
  if (std::string problem = run_statements(db.get(), sql, format); !problem.empty()) {
    std::fflush(stdout);
    std::fprintf(stderr, "vlr sql: %s\n", problem.c_str());
    return 1;
  }
  return 0;
}

const Command sql_command = {
    .name = "sql",
    .operands = "FILE SQL",
    .summary = "SQL over the live tables of data files (docs/sql.md)",
    .options = {{.name = "--attach", .value = "NAME=FILE", .help = "the tables of FILE too, as NAME.TABLE", .repeated = true},
                {.name = "--format", .value = "FORMAT", .help = "text (the default), csv or json", .choices = "text|csv|json"},
                {.name = "--json", .help = "the same as --format json"}},
    .run = run_sql,
    .details = "Every table of FILE is a table of SQL's main schema. The files are opened shared and\n"
               "for reading only; each statement reads what other processes have committed.",
};

}  // namespace vlrtool
