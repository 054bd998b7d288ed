/*
 * Turns a table's description and its rows into the SQL and COPY data that PostgreSQL reads.
 * PgTable::prepare comes first for each table: it copies the description, folds and checks the
 * names and builds the column list, and the other methods read that state without changing it.
 * Values pass through plain, then csv_field for COPY or literal for an INSERT; names pass through
 * PgTable::name, which picks the quoting. Problems come back as text, with an empty text for
 * success.
 */
#include "pgtable.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <optional>

#include "api/numbertext.h"
#include "fieldcodes.h"

namespace vlrtool {
namespace {

// Table and column names above this are refused by prepare; index names are shortened by
// index_name instead.
constexpr std::size_t kLongestIdentifier = 63;  // bytes; PostgreSQL cuts longer names

// PostgreSQL's keywords that a plain name may not be (every category but
// the unreserved one), in order: pg_get_keywords() of PostgreSQL 15.
constexpr std::string_view kKeywords[] = {
    "all", "analyse", "analyze", "and", "any", "array", "as", "asc", "asymmetric", "authorization", "between",
    "bigint", "binary", "bit", "boolean", "both", "case", "cast", "char", "character", "check", "coalesce",
    "collate", "collation", "column", "concurrently", "constraint", "create", "cross", "current_catalog",
    "current_date", "current_role", "current_schema", "current_time", "current_timestamp", "current_user", "dec",
    "decimal", "default", "deferrable", "desc", "distinct", "do", "else", "end", "except", "exists", "extract",
    "false", "fetch", "float", "for", "foreign", "freeze", "from", "full", "grant", "greatest", "group", "grouping",
    "having", "ilike", "in", "initially", "inner", "inout", "int", "integer", "intersect", "interval", "into", "is",
    "isnull", "join", "lateral", "leading", "least", "left", "like", "limit", "localtime", "localtimestamp",
    "national", "natural", "nchar", "none", "normalize", "not", "notnull", "null", "nullif", "numeric", "offset",
    "on", "only", "or", "order", "out", "outer", "overlaps", "overlay", "placing", "position", "precision",
    "primary", "real", "references", "returning", "right", "row", "select", "session_user", "setof", "similar",
    "smallint", "some", "substring", "symmetric", "table", "tablesample", "then", "time", "timestamp", "to",
    "trailing", "treat", "trim", "true", "union", "unique", "user", "using", "values", "varchar", "variadic",
    "verbose", "when", "where", "window", "with", "xmlattributes", "xmlconcat", "xmlelement", "xmlexists",
    "xmlforest", "xmlnamespaces", "xmlparse", "xmlpi", "xmlroot", "xmlserialize", "xmltable",
};

// The binary search needs kKeywords in byte order: a word added out of place could be missed and
// then written without quotes. The word must already be in lower case.
bool is_keyword(std::string_view word) {
  return std::binary_search(std::begin(kKeywords), std::end(kKeywords), word);
}

// Narrower than what PostgreSQL takes without quotes, which costs nothing, since a name that fails
// here is merely quoted. The empty name fails too.
bool is_plain_word(std::string_view name) {
  if (name.empty() || !((name[0] >= 'a' && name[0] <= 'z') || name[0] == '_')) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

std::string column_type(const SqlColumn& c, bool bytewise) {
  switch (c.type) {
    case SqlType::kRecordNumber: return "bigint PRIMARY KEY";
    case SqlType::kInteger:
      // The type must hold the whole range of the host type: an unsigned short reaches 65535,
      // above smallint's 32767, so it takes integer. Host types not named here get bigint.
      if (c.host_type == field_code::kByte || c.host_type == field_code::kShort) return "smallint NOT NULL";
      if (c.host_type == field_code::kUnsignedShort || c.host_type == field_code::kLong) return "integer NOT NULL";
      return "bigint NOT NULL";
    case SqlType::kBoolean: return "boolean NOT NULL";
    case SqlType::kReal: return c.host_type == field_code::kFloat ? "real NOT NULL" : "double precision NOT NULL";
    case SqlType::kDecimal:
      // Precision counts all digits and scale those after the point: 9 and 2 give numeric(9,2),
      // with seven digits before the point.
      return "numeric(" + std::to_string(c.precision) + "," + std::to_string(c.scale) + ") NOT NULL";
    case SqlType::kText: {
      // A length of 0 means no limit is known, so the column becomes text; varchar(n) counts
      // characters, not bytes.
      std::string type = c.length > 0 ? "varchar(" + std::to_string(c.length) + ")" : "text";
      // Keys order text by its bytes in such a table; so does the C collation.
      return type + (bytewise ? " COLLATE \"C\"" : "") + " NOT NULL";
    }
    // Date and time columns go without NOT NULL, because a missing date or time is loaded as NULL.
    // time(2) keeps hundredths of a second.
    case SqlType::kDate: return "date";
    case SqlType::kTime: return "time(2)";
    case SqlType::kBlob: return "bytea NOT NULL";
  }
  return "bytea";
}

// Writes bytea's hex form: the bytes 4F 0A become \x4f0a. Reading each byte as unsigned keeps the
// index into kDigits from 0 to 15.
std::string hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out = "\\x";
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// A value as COPY's CSV data or as a literal: nullopt for NULL.
std::optional<std::string> plain(const SqlValue& v) {
  switch (v.kind) {
    case SqlValue::kNull: return std::nullopt;
    case SqlValue::kInteger: return std::to_string(v.integer);
    case SqlValue::kReal: return vlr::api::real_text(v.real);
    case SqlValue::kText: return v.text;
    case SqlValue::kBlob: return hex(v.text);
  }
  return std::nullopt;
}

// An empty field without quotes is what COPY's CSV form reads as NULL. An empty blob is still \x,
// so it is not mistaken for one.
std::string csv_field(const SqlValue& v) {
  std::optional<std::string> text = plain(v);
  if (!text) return std::string();
  if (v.kind != SqlValue::kText) return *text;
  // Text is always quoted, so that an empty text is not NULL.
  std::string out = "\"";
  // A quote inside is doubled, so a"b becomes "a""b"; commas and newlines need nothing more than
  // the quotes around the text.
  for (char c : *text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Numbers are quoted as well, and the server converts them to the column's type. Backslashes are
// left alone, which relies on standard_conforming_strings being on, as the script sets it.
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

std::string index_name(const std::string& table, const std::string& key, std::size_t number) {
  std::string name = table + "." + key;
  if (name.size() <= kLongestIdentifier) return name;
  std::string mark = "~";
  mark += std::to_string(number + 1);
  // For the third index (number 2) the mark is ~3 and the cut starts at 61, so the result stays
  // within 63 bytes. name[cut] is the first byte dropped; stepping back while it continues a UTF-8
  // character drops that character whole. The number keeps two shortened names of one table apart.
  std::size_t cut = kLongestIdentifier - mark.size();
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;  // a whole character
  return name.substr(0, cut) + mark;
}

// Changes ASCII letters alone and so never a name's length in bytes; UTF-8 characters pass through
// whole.
std::string lower_case(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

bool parse_pg_names(std::string_view text, PgNames& names) {
  if (text == "lower") {
    names = PgNames::kLowerCase;
  } else if (text == "as-is") {
    names = PgNames::kAsIs;
  } else {
    return false;
  }
  return true;
}

std::string pg_lower_case_name(std::string_view name) {
  std::string lower = lower_case(name);
  if (is_plain_word(lower) && !is_keyword(lower)) return lower;
  return quote_identifier(lower);
}

// In lower case mode the names were folded by prepare already; folding them again changes nothing.
std::string PgTable::name(std::string_view stored) const {
  return names_ == PgNames::kAsIs ? quote_identifier(stored) : pg_lower_case_name(stored);
}

// After a problem is returned the table may be half folded and columns_ still that of the table
// before, so the other methods must not be used until a later call succeeds.
std::string PgTable::prepare(const SqlTable& table, PgNames names) {
  table_ = table;
  names_ = names;
  if (names == PgNames::kLowerCase) {
    table_.name = lower_case(table.name);
    std::map<std::string, std::string> seen;  // lower case -> as stored
    for (SqlColumn& c : table_.columns) {
      std::string lower = lower_case(c.name);
      // For Name followed by NAME the second emplace finds name taken, and at->second still gives
      // the first spelling for the message.
      auto [at, added] = seen.emplace(lower, c.name);
      if (!added) {
        return "the columns " + at->second + " and " + c.name +
               " have one name in lower case; export with --names as-is to keep both";
      }
      c.name = lower;
    }
    for (SqlIndex& index : table_.indexes) index.key = lower_case(index.key);
  }
  // Pointers into table_, good as long as its columns are not resized. Index keys are left out
  // because index_name deals with their length.
  std::vector<const std::string*> all = {&table_.name};
  for (const SqlColumn& c : table_.columns) all.push_back(&c.name);
  for (const std::string* n : all) {
    if (n->size() > kLongestIdentifier) return "the name " + *n + " is longer than the 63 bytes PostgreSQL keeps";
  }
  // One object serves table after table, so the list of the last one has to go.
  columns_.clear();
  for (std::size_t i = 0; i < table_.columns.size(); ++i) columns_ += (i == 0 ? "" : ", ") + name(table_.columns[i].name);
  return {};
}

std::string PgTable::create_table() const {
  std::string create = "CREATE TABLE " + name(table_.name) + " (\n";
  for (std::size_t i = 0; i < table_.columns.size(); ++i) {
    create += "  " + name(table_.columns[i].name) + " " + column_type(table_.columns[i], table_.bytewise) +
              (i + 1 < table_.columns.size() ? ",\n" : "\n");
  }
  return create + ");";
}

// The column list fixes the order in which copy_line must write its fields.
std::string PgTable::copy_from_stdin() const {
  return "COPY " + name(table_.name) + " (" + columns_ + ") FROM STDIN WITH (FORMAT csv)";
}

// The row must hold its values in the order of the table's columns and no more than there are
// columns. When a problem is returned, line holds only the fields before it and must not be sent.
std::string PgTable::copy_line(const std::vector<SqlValue>& row, std::string& line) const {
  line.clear();
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (row[i].kind == SqlValue::kText && row[i].text.find('\0') != std::string::npos) {
      return "column " + table_.columns[i].name + " holds the character U+0000, which PostgreSQL text cannot";
    }
    const SqlType type = table_.columns[i].type;
    // Such a column takes its value as text or NULL; one that arrives as a bare number is reported
    // with that number.
    if ((type == SqlType::kDate || type == SqlType::kTime) && row[i].kind == SqlValue::kInteger) {
      return "column " + table_.columns[i].name + ": " + std::to_string(row[i].integer) +
             (type == SqlType::kDate ? " is no date" : " is no time") + ", which a PostgreSQL column of that type cannot hold";
    }
    if (i > 0) line += ',';
    line += csv_field(row[i]);
  }
  line += '\n';
  return {};
}

// Does not repeat copy_line's checks for U+0000 and for dates, so the row has to pass copy_line
// first.
std::string PgTable::insert(const std::vector<SqlValue>& row) const {
  std::string insert = "INSERT INTO " + name(table_.name) + " (" + columns_ + ") VALUES (";
  for (std::size_t i = 0; i < row.size(); ++i) insert += (i == 0 ? "" : ", ") + literal(row[i]);
  return insert + ");";
}

// PostgreSQL by default sorts NULL last when ascending and first when descending, the reverse of
// what is needed here, so each part spells out its place for NULL.
std::vector<std::string> PgTable::create_indexes() const {
  const NameWriter writer = names_ == PgNames::kAsIs ? quote_identifier : pg_lower_case_name;
  std::vector<std::string> out;
  for (std::size_t k = 0; k < table_.indexes.size(); ++k) {
    const SqlIndex& index = table_.indexes[k];
    std::string create = index.unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ";
    create += name(index_name(table_.name, index.key, k)) + " ON " + name(table_.name) + " (";
    for (std::size_t i = 0; i < index.parts.size(); ++i) {
      const SqlIndexPart& part = index.parts[i];
      // part.column is a position in the table's columns, counted from 0, and is not checked here.
      const SqlColumn& column = table_.columns[static_cast<std::size_t>(part.column)];
      if (i > 0) create += ", ";
      const std::string column_name = name(column.name);
      create += part.no_case ? "lower(" + column_name + ")" : column_name;
      // No date or time is the least value, as in the data file.
      create += part.descending ? " DESC NULLS LAST" : " ASC NULLS FIRST";
    }
    create += ")";
    // A key that leaves out empty entries becomes a partial index; writer makes its condition name
    // the columns just as the rest of the statement does.
    if (index.omits_empty) create += " WHERE " + entry_condition(table_, index, writer);
    out.push_back(create + ";");
  }
  return out;
}

}  // namespace vlrtool
