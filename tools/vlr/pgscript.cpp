// The PostgreSQL script: one transaction that psql loads (psql -v
// ON_ERROR_STOP=1 -f SCRIPT). Each table is a CREATE TABLE, its rows COPY
// data in CSV form and its keys CREATE INDEX statements (pgtable.h). psql
// ends COPY data at any line of its own that reads \., even inside a
// quoted text, so a row holding one is an INSERT of quoted literals
// instead. The COMMIT comes only when the whole export succeeded: a script
// cut short loads nothing.
#include <string>
#include <vector>

#include "pgtable.h"
#include "sqlexport.h"

namespace vlrtool {
namespace {

// Looks for a line holding only \. inside the text or at its start, with either line ending. A
// text that ends in \. without a line break does not count, because the closing CSV quote follows
// on the same line.
bool ends_copy_data(const std::string& text) {
  return text.find("\n\\.\n") != std::string::npos || text.find("\n\\.\r\n") != std::string::npos ||
         text.rfind("\\.\n", 0) == 0 || text.rfind("\\.\r\n", 0) == 0;
}

class PostgresScript : public SqlTarget {
 public:
  PostgresScript(std::FILE* out, PgNames names) : out_(out), names_(names) {
    write("-- Written by vlr export; load with psql -v ON_ERROR_STOP=1 -f FILE\n"
          "SET client_encoding = 'UTF8';\n"
          "SET standard_conforming_strings = on;\n"
          "BEGIN;\n");
  }

  std::string begin_table(const SqlTable& table) override {
    if (std::string problem = table_.prepare(table, names_); !problem.empty()) return problem;
    write("\n");
    write(table_.create_table());
    write("\n");
    write(table_.copy_from_stdin());
    write(";\n");
    inserts_.clear();
    return {};
  }

  std::string add_row(const std::vector<SqlValue>& row) override {
    if (std::string problem = table_.copy_line(row, line_); !problem.empty()) return problem;
    for (const SqlValue& v : row) {
      if (v.kind == SqlValue::kText && ends_copy_data(v.text)) {
        inserts_.push_back(table_.insert(row) + "\n");
        return {};
      }
    }
    write(line_);
    return {};
  }

  std::string end_table() override {
    write("\\.\n");
    for (const std::string& insert : inserts_) write(insert);
    for (const std::string& index : table_.create_indexes()) write(index + "\n");
    return std::ferror(out_) ? std::string("the script cannot be written") : std::string();
  }

  std::string finish() override {
    write("\nCOMMIT;\n");
    // The flush brings out errors of data still in the buffer, such as a full disk, before success
    // is reported.
    return std::fflush(out_) == 0 && !std::ferror(out_) ? std::string() : std::string("the script cannot be written");
  }

 private:
  void write(const std::string& text) { std::fwrite(text.data(), 1, text.size(), out_); }

  std::FILE* out_;
  PgNames names_;
  PgTable table_;
  std::string line_;
  std::vector<std::string> inserts_;
};

}  // namespace

std::unique_ptr<SqlTarget> postgres_target(std::FILE* out, PgNames names) {
  return std::make_unique<PostgresScript>(out, names);
}

}  // namespace vlrtool
