// A table as SQL sees it, for the exports: the record number in a column of
// its own, one column per value the tool shows (an array's elements each in
// their own column, named as in CSV), its memos and BLOBs, and one index per
// key. Overlays are left out unless a key needs one: their bytes are the
// fields under them. Shared by the SQLite export and the PostgreSQL script.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "characters.h"
#include "tableshape.h"
#include "vellanor/record.h"

namespace vlrtool {

// The longest decimal SQLite's numbers hold exactly; longer ones stay text.
constexpr int kSqliteExactDigits = 15;

enum class SqlType { kRecordNumber, kInteger, kReal, kDecimal, kText, kDate, kTime, kBlob, kBoolean };

struct SqlColumn {
  std::string name;
  SqlType type = SqlType::kInteger;
  const FieldColumn* field = nullptr;  // nullptr for the record number and memos
  std::size_t value = 0;               // which value of the field
  int memo = -1;
  std::uint8_t host_type = 0;          // the field's type; 0 for the record number and memos
  int length = 0;                      // text: the most characters a field holds; 0 for a memo
  int precision = 0, scale = 0;        // packed decimals

  bool nullable() const { return type == SqlType::kDate || type == SqlType::kTime; }
};

struct SqlIndexPart {
  int column;
  bool descending;
  bool no_case;  // a text column of a case-insensitive key
};

struct SqlIndex {
  std::string key;
  bool unique = false;
  bool omits_empty = false;  // records whose parts are all empty have no entry
  std::vector<SqlIndexPart> parts;
};

struct SqlTable {
  std::string name;
  bool bytewise = false;  // the source orders text by its bytes
  std::vector<SqlColumn> columns;  // the record number first
  std::vector<SqlIndex> indexes;
};

// bytewise: the source orders text by its bytes (the binary collation).
SqlTable sql_table(const std::string& name, const TableShape& shape, bool bytewise);

// An identifier in double quotes, its quotes doubled.
std::string quote_identifier(std::string_view name);

// How an export writes a name into SQL.
using NameWriter = std::string (*)(std::string_view name);

// The condition a record meets when the index has an entry for it (an
// index that leaves out empty records); columns named by the writer.
std::string entry_condition(const SqlTable& table, const SqlIndex& index, NameWriter writer = quote_identifier);

struct SqlValue {
  enum Kind { kNull, kInteger, kReal, kText, kBlob } kind = kNull;
  std::int64_t integer = 0;
  double real = 0;
  std::string text;  // UTF-8 for kText (and a decimal's digits), bytes for kBlob
};

// The column's value in the record; answers why it has none SQL can hold
// ("20230230 is no date"), or an empty text.
std::string sql_value(const vlr::Record& record, const SqlColumn& column, const TextCodec& codec, SqlValue& value);

}  // namespace vlrtool
