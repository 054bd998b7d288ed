// The PostgreSQL script: one transaction that psql loads (psql -v
// ON_ERROR_STOP=1 -f SCRIPT). Each table is a CREATE TABLE, its rows COPY
// data in CSV form and its keys CREATE INDEX statements. A text holding a
// line of its own that reads \. would end COPY data early, so such a row is
// an INSERT of quoted literals instead. The COMMIT comes only when the
// whole export succeeded: a script cut short loads nothing.
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "sqlexport.h"

namespace vlrtool {
namespace {

constexpr std::size_t kLongestIdentifier = 63;  // bytes; PostgreSQL cuts longer names

std::string column_type(const SqlColumn& c, bool bytewise) {
  switch (c.type) {
    case SqlType::kRecordNumber: return "bigint PRIMARY KEY";
    case SqlType::kInteger:
      if (c.host_type == 1 || c.host_type == 2) return "smallint NOT NULL";
      if (c.host_type == 3 || c.host_type == 6) return "integer NOT NULL";
      return "bigint NOT NULL";
    case SqlType::kBoolean: return "boolean NOT NULL";
    case SqlType::kReal: return c.host_type == 8 ? "real NOT NULL" : "double precision NOT NULL";
    case SqlType::kDecimal:
      return "numeric(" + std::to_string(c.precision) + "," + std::to_string(c.scale) + ") NOT NULL";
    case SqlType::kText: {
      std::string type = c.length > 0 ? "varchar(" + std::to_string(c.length) + ")" : "text";
      // Keys order text by its bytes in such a table; so does the C collation.
      return type + (bytewise ? " COLLATE \"C\"" : "") + " NOT NULL";
    }
    case SqlType::kDate: return "date";
    case SqlType::kTime: return "time(2)";
    case SqlType::kBlob: return "bytea NOT NULL";
  }
  return "bytea";
}

std::string hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out = "\\x";
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::string real_text(double value) {
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// A value as COPY's CSV data or as a literal: nullopt for NULL.
std::optional<std::string> plain(const SqlValue& v) {
  switch (v.kind) {
    case SqlValue::kNull: return std::nullopt;
    case SqlValue::kInteger: return std::to_string(v.integer);
    case SqlValue::kReal: return real_text(v.real);
    case SqlValue::kText: return v.text;
    case SqlValue::kBlob: return hex(v.text);
  }
  return std::nullopt;
}

std::string csv_field(const SqlValue& v) {
  std::optional<std::string> text = plain(v);
  if (!text) return std::string();
  if (v.kind != SqlValue::kText) return *text;
  // Text is always quoted, so that an empty text is not NULL.
  std::string out = "\"";
  for (char c : *text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string literal(const SqlValue& v) {
  std::optional<std::string> text = plain(v);
  if (!text) return "NULL";
  std::string out = "'";
  for (char c : *text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

bool ends_copy_data(const std::string& text) {
  return text.find("\n\\.\n") != std::string::npos || text.find("\n\\.\r\n") != std::string::npos ||
         text.rfind("\\.\n", 0) == 0 || text.rfind("\\.\r\n", 0) == 0;
}

std::string index_name(const std::string& table, const std::string& key, std::size_t number) {
  std::string name = table + "." + key;
  if (name.size() <= kLongestIdentifier) return name;
  std::string mark = "~";
  mark += std::to_string(number + 1);
  std::size_t cut = kLongestIdentifier - mark.size();
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;  // a whole character
  return name.substr(0, cut) + mark;
}

class PostgresTarget : public SqlTarget {
 public:
  explicit PostgresTarget(std::FILE* out) : out_(out) {
    write("-- Written by vlr export; load with psql -v ON_ERROR_STOP=1 -f FILE\n"
          "SET client_encoding = 'UTF8';\n"
          "SET standard_conforming_strings = on;\n"
          "BEGIN;\n");
  }

  std::string begin_table(const SqlTable& table) override {
    table_ = table;
    for (const std::string* name : names()) {
      if (name->size() > kLongestIdentifier) {
        return "the name " + *name + " is longer than the 63 bytes PostgreSQL keeps";
      }
    }
    std::string create = "\nCREATE TABLE " + quote_identifier(table.name) + " (\n";
    columns_.clear();
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
      create += "  " + quote_identifier(table.columns[i].name) + " " + column_type(table.columns[i], table.bytewise) +
                (i + 1 < table.columns.size() ? ",\n" : "\n");
      columns_ += (i == 0 ? "" : ", ") + quote_identifier(table.columns[i].name);
    }
    write(create + ");\nCOPY " + quote_identifier(table.name) + " (" + columns_ + ") FROM STDIN WITH (FORMAT csv);\n");
    inserts_.clear();
    return {};
  }

  std::string add_row(const std::vector<SqlValue>& row) override {
    std::string line;
    bool copyable = true;
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (row[i].kind == SqlValue::kText && row[i].text.find('\0') != std::string::npos) {
        return "column " + table_.columns[i].name + " holds the character U+0000, which PostgreSQL text cannot";
      }
      const SqlType type = table_.columns[i].type;
      if ((type == SqlType::kDate || type == SqlType::kTime) && row[i].kind == SqlValue::kInteger) {
        return "column " + table_.columns[i].name + ": " + std::to_string(row[i].integer) +
               (type == SqlType::kDate ? " is no date" : " is no time") + ", which a PostgreSQL column of that type cannot hold";
      }
      copyable = copyable && !(row[i].kind == SqlValue::kText && ends_copy_data(row[i].text));
      if (i > 0) line += ',';
      line += csv_field(row[i]);
    }
    if (copyable) {
      write(line + "\n");
      return {};
    }
    std::string insert = "INSERT INTO " + quote_identifier(table_.name) + " (" + columns_ + ") VALUES (";
    for (std::size_t i = 0; i < row.size(); ++i) insert += (i == 0 ? "" : ", ") + literal(row[i]);
    inserts_.push_back(insert + ");\n");
    return {};
  }

  std::string end_table() override {
    write("\\.\n");
    for (const std::string& insert : inserts_) write(insert);
    for (std::size_t k = 0; k < table_.indexes.size(); ++k) {
      const SqlIndex& index = table_.indexes[k];
      std::string create = index.unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ";
      create += quote_identifier(index_name(table_.name, index.key, k));
      create += " ON ";
      create += quote_identifier(table_.name);
      create += " (";
      for (std::size_t i = 0; i < index.parts.size(); ++i) {
        const SqlIndexPart& part = index.parts[i];
        const SqlColumn& column = table_.columns[static_cast<std::size_t>(part.column)];
        if (i > 0) create += ", ";
        const std::string name = quote_identifier(column.name);
        create += part.no_case ? "lower(" + name + ")" : name;
        // No date or time is the least value, as in the data file.
        create += part.descending ? " DESC NULLS LAST" : " ASC NULLS FIRST";
      }
      create += ")";
      if (index.omits_empty) create += " WHERE " + entry_condition(table_, index);
      write(create + ";\n");
    }
    return std::ferror(out_) ? std::string("the script cannot be written") : std::string();
  }

  std::string finish() override {
    write("\nCOMMIT;\n");
    return std::fflush(out_) == 0 && !std::ferror(out_) ? std::string() : std::string("the script cannot be written");
  }

 private:
  std::vector<const std::string*> names() const {
    std::vector<const std::string*> out = {&table_.name};
    for (const SqlColumn& c : table_.columns) out.push_back(&c.name);
    return out;
  }
  void write(const std::string& text) { std::fwrite(text.data(), 1, text.size(), out_); }

  std::FILE* out_;
  SqlTable table_;
  std::string columns_;
  std::vector<std::string> inserts_;
};

}  // namespace

std::unique_ptr<SqlTarget> postgres_target(std::FILE* out) { return std::make_unique<PostgresTarget>(out); }

}  // namespace vlrtool
