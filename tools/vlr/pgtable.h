// A table as PostgreSQL is given it, for the script and the direct load
// alike: its names (in lower case and without quotes where PostgreSQL
// needs none, or as stored), its CREATE TABLE, the COPY that fills it in
// CSV form, and its CREATE INDEX statements. Names are always written by
// pg_name: nothing outside the data file's own names goes into the SQL.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sqltable.h"

namespace vlrtool {

enum class PgNames {
  kLowerCase,  // cities, as a query written without quotes names it
  kAsIs,       // "CITIES", in quotes, as the data file stores it
};

// Reads "lower" or "as-is"; false for anything else.
bool parse_pg_names(std::string_view text, PgNames& names);

// A name as PostgreSQL folds one written without quotes (ASCII letters in
// lower case), and without quotes when it is a plain word that is no
// keyword; in double quotes otherwise.
std::string pg_lower_case_name(std::string_view name);

class PgTable {
 public:
  // Answers a problem with the table's names (one longer than PostgreSQL
  // keeps, two that are one in lower case), or an empty text.
  std::string prepare(const SqlTable& table, PgNames names);

  const SqlTable& table() const { return table_; }
  std::string create_table() const;
  // COPY ... FROM STDIN WITH (FORMAT csv), without the semicolon.
  std::string copy_from_stdin() const;
  // The row as a line of that COPY's data (with its newline); answers a
  // value PostgreSQL cannot hold, or an empty text.
  std::string copy_line(const std::vector<SqlValue>& row, std::string& line) const;
  // The row as an INSERT of quoted literals, for the script.
  std::string insert(const std::vector<SqlValue>& row) const;
  std::vector<std::string> create_indexes() const;

 private:
  std::string name(std::string_view stored) const;

  SqlTable table_;
  PgNames names_ = PgNames::kLowerCase;
  std::string columns_;  // the column list of COPY and INSERT
};

}  // namespace vlrtool
