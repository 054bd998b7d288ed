// The exports of a data file's tables to SQL: into a SQLite database
// through the SQLite library, as a PostgreSQL script that psql loads, and
// straight into a PostgreSQL server through libpq.
// Both take the table as SQL sees it (sqltable.h) and its records one by
// one; values travel as bound parameters or COPY data, never as SQL text.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "pgtable.h"
#include "sqltable.h"

namespace vlrtool {

// Where one export puts its tables.
class SqlTarget {
 public:
  virtual ~SqlTarget() = default;
  // Each answers a problem, or an empty text.
  virtual std::string begin_table(const SqlTable& table) = 0;
  virtual std::string add_row(const std::vector<SqlValue>& row) = 0;
  virtual std::string end_table() = 0;
  // Makes everything written last; answers a problem, or an empty text.
  virtual std::string finish() = 0;
};

// nullptr with the problem set when the database cannot be opened. An
// existing database keeps its tables; one of the same name is an error.
// Nothing is kept unless finish() succeeds.
std::unique_ptr<SqlTarget> sqlite_target(const std::string& path, std::string& problem);

// Writes the script to out.
std::unique_ptr<SqlTarget> postgres_target(std::FILE* out, PgNames names);

// Loads the tables straight into a PostgreSQL server through libpq's COPY,
// all of them in one transaction: nothing stays unless finish() succeeds.
// conninfo is libpq's connection string (key=value words or a URI), used
// for connecting and nothing else; no problem answered repeats its
// password. nullptr with the problem set when no connection is made.
std::unique_ptr<SqlTarget> postgres_load_target(const std::string& conninfo, PgNames names, std::string& problem);

}  // namespace vlrtool
