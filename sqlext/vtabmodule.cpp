// The virtual table over one table of a data file: connecting reads the
// table's stored definition, planning answers SQLite from the keys
// (keyplan.h), and a cursor walks the live table through the library,
// ending its walk itself once a record lies past the plan's last bound.
#include "vtabmodule.h"

#include <strings.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "keyplan.h"
#include "sqliteapi.h"
#include "tools/vlr/characters.h"
#include "tools/vlr/datetime.h"
#include "tools/vlr/fieldcodes.h"
#include "tools/vlr/sqltable.h"
#include "tools/vlr/tableshape.h"
#include "vellanor/error.h"
#include "vellanor/table.h"

namespace vlrsql {
namespace {

using vlrtool::FieldColumn;
using vlrtool::SqlColumn;
using vlrtool::SqlTable;
using vlrtool::SqlType;
using vlrtool::SqlValue;
using vlrtool::TableShape;
using vlrtool::TextCodec;
namespace field_code = vlrtool::field_code;

constexpr const char* kModuleName = "vellanor";
constexpr const char* kCounterName = "vellanor_records_read";
constexpr const char* kUsage = "usage: CREATE VIRTUAL TABLE name USING vellanor(FILE [, TABLE])";
constexpr const char* kReadOnly =
    "the tables of a data file are read-only in SQL: change them through the library or the vlr tool";
// The longest decimal SQLite's numbers hold exactly; longer ones stay text,
// as the SQLite export keeps them.
constexpr int kExactDigits = 15;

// What the module keeps for one connection.
struct Connection {
  ModuleOptions options;
  std::uint64_t records_read = 0;
};

// A leading key component as a walk bounds it.
struct Component {
  std::string field;  // its name in the record
  ComponentKind kind = ComponentKind::kWhole;
  std::uint8_t type = 0;  // the field's host type; 0 for the record number
  std::int32_t size = 0;  // a STRING's bytes
  bool descending = false;  // the key orders it from high to low
};

struct VirtualTable : sqlite3_vtab {
  VirtualTable() : sqlite3_vtab{} {}
  Connection* connection = nullptr;
  std::optional<vlr::Table> table;
  std::unique_ptr<TableShape> shape;  // the columns of sql point into it
  SqlTable sql;
  std::optional<TextCodec> codec;
  std::vector<WalkOrder> orders;  // the record numbers first, then the keys a walk can use
  std::vector<std::vector<Component>> components;  // of each order
  double rows = 0;                                 // when connected: for estimates only
};

// One bound on a component: a whole number, or a STRING's bytes.
struct Limit {
  std::int64_t whole = 0;
  std::string bytes;
};

struct Cursor : sqlite3_vtab_cursor {
  Cursor() : sqlite3_vtab_cursor{} {}
  std::optional<vlr::Range::iterator> walk;
  std::optional<vlr::Record> single;  // a record looked up by its number
  const vlr::Record* current = nullptr;
  // Where the walk ends: the equal components' values, then the bound the
  // walk meets last on the next component (its upper bound, or its lower
  // one when the key orders it from high to low).
  const std::vector<Component>* components = nullptr;
  std::vector<Limit> equal;
  std::optional<Limit> last;
};

VirtualTable& table_of(sqlite3_vtab* vtab) { return *static_cast<VirtualTable*>(vtab); }
Cursor& cursor_of(sqlite3_vtab_cursor* cursor) { return *static_cast<Cursor*>(cursor); }

int fail(sqlite3_vtab* vtab, const char* message) {
  sqlite3_free(vtab->zErrMsg);
  vtab->zErrMsg = sqlite3_mprintf("%s", message);
  return SQLITE_ERROR;
}

// A module argument as written, without its quotes.
std::string unquoted(const char* argument) {
  std::string text = argument;
  const std::size_t first = text.find_first_not_of(" \t\n");
  const std::size_t last = text.find_last_not_of(" \t\n");
  if (first == std::string::npos) return {};
  text = text.substr(first, last - first + 1);
  if (text.size() >= 2 && (text[0] == '\'' || text[0] == '"') && text.back() == text[0]) {
    const char quote = text[0];
    std::string out;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
      out += text[i];
      if (text[i] == quote && text[i + 1] == quote) ++i;
    }
    return out;
  }
  return text;
}

std::string declared_type(const SqlColumn& c) {
  switch (c.type) {
    case SqlType::kRecordNumber:
    case SqlType::kInteger: return "INTEGER";
    case SqlType::kBoolean: return "BOOLEAN";
    case SqlType::kReal: return "REAL";
    case SqlType::kDecimal:
      if (c.precision > kExactDigits) return "TEXT";
      return "DECIMAL(" + std::to_string(c.precision) + "," + std::to_string(c.scale) + ")";
    case SqlType::kText: return "TEXT";
    case SqlType::kDate: return "DATE";
    case SqlType::kTime: return "TIME";
    case SqlType::kBlob: return "BLOB";
  }
  return "BLOB";
}

// The range of a whole-number type a key walk can bound; false for others.
bool whole_range(std::uint8_t type, std::int64_t& low, std::int64_t& high) {
  switch (type) {
    case 0: low = 0, high = std::numeric_limits<std::uint32_t>::max(); return true;  // the record number
    case field_code::kByte: low = 0, high = 255; return true;
    case field_code::kShort: low = -32768, high = 32767; return true;
    case field_code::kUnsignedShort: low = 0, high = 65535; return true;
    case field_code::kLong:
      low = std::numeric_limits<std::int32_t>::min(), high = std::numeric_limits<std::int32_t>::max();
      return true;
    case field_code::kUnsignedLong: low = 0, high = std::numeric_limits<std::uint32_t>::max(); return true;
    default: return false;
  }
}

int sql_column_of(const VirtualTable& t, const FieldColumn* field) {
  for (std::size_t c = 0; c < t.sql.columns.size(); ++c) {
    if (t.sql.columns[c].field == field && t.sql.columns[c].value == 0) return static_cast<int>(c);
  }
  return -1;
}

// The orders a walk can take: the record numbers, and each key the driver
// keeps up to date for every record, in the order of its leading
// components that bounds can reach: whole numbers, dates and times, and
// STRINGs of a key that orders them by their bytes.
void find_orders(VirtualTable& t) {
  t.orders.push_back({-1, {0}, {ComponentKind::kWhole}, {false}, true, 1});
  t.components.push_back({{"", ComponentKind::kWhole, 0, 0}});
  const vlr::Schema& schema = t.table->schema();
  const bool bytewise = schema.collation == "BINARY";
  for (std::size_t k = 0; k < schema.keys.size() && k < t.shape->keys.size(); ++k) {
    const vlr::Key& key = schema.keys[k];
    const vlrtool::KeyShape& shape = t.shape->keys[k];
    if (key.on_demand || key.omit_empty || key.run_time || key.components.empty() ||
        shape.parts.size() != key.components.size()) {
      continue;
    }
    WalkOrder order{static_cast<int>(k), {}, {}, {}, !key.duplicates, key.components.size()};
    std::vector<Component> components;
    for (std::size_t p = 0; p < shape.parts.size(); ++p) {
      const vlrtool::KeyPart& part = shape.parts[p];
      if (part.columns.size() != 1) break;
      const FieldColumn& field = t.shape->fields[static_cast<std::size_t>(part.columns[0])];
      const int column = sql_column_of(t, &field);
      if (column < 0 || field.repeated) break;
      std::int64_t low = 0, high = 0;
      Component component{key.components[p].field, ComponentKind::kWhole, field.type, field.element_size,
                          part.descending};
      if (whole_range(field.type, low, high)) {
        component.kind = ComponentKind::kWhole;
      } else if (field.type == field_code::kDate || field.type == field_code::kTime) {
        component.kind = ComponentKind::kDate;
      } else if (field.type == field_code::kString && bytewise && !key.case_insensitive && !part.descending) {
        component.kind = ComponentKind::kString;
      } else {
        break;
      }
      order.columns.push_back(column);
      order.kinds.push_back(component.kind);
      order.descending.push_back(component.descending);
      components.push_back(std::move(component));
    }
    if (order.columns.empty()) continue;
    t.orders.push_back(std::move(order));
    t.components.push_back(std::move(components));
  }
}

int connect(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out, char** error) {
  if (argc < 4 || argc > 5) {
    *error = sqlite3_mprintf("%s", kUsage);
    return SQLITE_ERROR;
  }
  auto t = std::make_unique<VirtualTable>();
  t->connection = static_cast<Connection*>(aux);
  const std::string path = unquoted(argv[3]);
  const std::string name = argc == 5 ? unquoted(argv[4]) : unquoted(argv[2]);
  try {
    const ModuleOptions& options = t->connection->options;
    vlr::File file = options.open ? options.open(path)
                                  : vlr::File::open(path, {.access = vlr::Access::kReadOnly, .share = vlr::Share::kShared});
    t->table = file.table(name);
    t->shape = std::make_unique<TableShape>(vlrtool::shape_of(*t->table));
    if (!t->shape->problem.empty()) throw std::runtime_error(t->shape->problem);
    const vlr::Schema& schema = t->table->schema();
    t->sql = vlrtool::sql_table(name, *t->shape, schema.collation == "BINARY");
    t->codec.emplace(vlrtool::Encoding::kUtf8, schema.oem);
    t->rows = static_cast<double>(t->table->size());
    find_orders(*t);
  } catch (const std::exception& failure) {
    *error = sqlite3_mprintf("%s", failure.what());
    return SQLITE_ERROR;
  }
  std::string declaration = "CREATE TABLE x(";
  for (std::size_t c = 0; c < t->sql.columns.size(); ++c) {
    if (c > 0) declaration += ", ";
    declaration += vlrtool::quote_identifier(t->sql.columns[c].name) + " " + declared_type(t->sql.columns[c]);
  }
  declaration += ")";
  if (const int declared = sqlite3_declare_vtab(db, declaration.c_str()); declared != SQLITE_OK) {
    *error = sqlite3_mprintf("%s", sqlite3_errmsg(db));
    return declared;
  }
  *out = t.release();
  return SQLITE_OK;
}

int disconnect(sqlite3_vtab* vtab) {
  delete &table_of(vtab);
  return SQLITE_OK;
}

ConstraintOp op_of(unsigned char op) {
  switch (op) {
    case SQLITE_INDEX_CONSTRAINT_EQ: return ConstraintOp::kEqual;
    case SQLITE_INDEX_CONSTRAINT_LT: return ConstraintOp::kLess;
    case SQLITE_INDEX_CONSTRAINT_LE: return ConstraintOp::kLessEqual;
    case SQLITE_INDEX_CONSTRAINT_GT: return ConstraintOp::kGreater;
    case SQLITE_INDEX_CONSTRAINT_GE: return ConstraintOp::kGreaterEqual;
    default: return ConstraintOp::kOther;
  }
}

int best_index(sqlite3_vtab* vtab, sqlite3_index_info* info) {
  VirtualTable& t = table_of(vtab);
  std::vector<Offered> offered;
  for (int i = 0; i < info->nConstraint; ++i) {
    const auto& c = info->aConstraint[i];
    const char* collation = sqlite3_vtab_collation(info, i);
    offered.push_back({c.iColumn < 0 ? 0 : c.iColumn, op_of(c.op), c.usable != 0,
                       collation == nullptr || strcasecmp(collation, "BINARY") == 0});
  }
  std::vector<Ordering> ordering;
  for (int i = 0; i < info->nOrderBy; ++i) {
    ordering.push_back({info->aOrderBy[i].iColumn < 0 ? 0 : info->aOrderBy[i].iColumn, info->aOrderBy[i].desc != 0});
  }
  const Plan plan = choose_plan(t.orders, offered, ordering, t.rows);
  for (std::size_t a = 0; a < plan.arguments.size(); ++a) {
    // Every constraint is checked again by SQLite: the walk may read more
    // than the constraint lets through, never less.
    info->aConstraintUsage[plan.arguments[a]].argvIndex = static_cast<int>(a) + 1;
    info->aConstraintUsage[plan.arguments[a]].omit = 0;
  }
  info->orderByConsumed = plan.ordered ? 1 : 0;
  info->estimatedRows = static_cast<sqlite3_int64>(plan.rows);
  info->estimatedCost = plan.rows * (plan.order > 0 ? 1.1 : 1.0);
  info->idxStr = sqlite3_mprintf("%s", plan.encode().c_str());
  info->needToFreeIdxStr = 1;
  return info->idxStr == nullptr ? SQLITE_NOMEM : SQLITE_OK;
}

int open_cursor(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
  *out = new Cursor;
  return SQLITE_OK;
}

int close_cursor(sqlite3_vtab_cursor* cursor) {
  delete &cursor_of(cursor);
  return SQLITE_OK;
}

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// How a value given for a bound reads; what none of the component's
// values can meet makes the walk empty, and what the component cannot be
// bounded by is left to SQLite.
enum class Reading { kLimit, kNothing, kUnbounded };

// A whole-number component equal to value.
Reading whole_equal(const Component& c, sqlite3_value* value, Limit& out) {
  std::int64_t low = 0, high = 0;
  whole_range(c.type, low, high);
  const int type = sqlite3_value_type(value);
  if (type == SQLITE_NULL) return Reading::kNothing;
  if (type == SQLITE_INTEGER) {
    out.whole = sqlite3_value_int64(value);
  } else if (type == SQLITE_FLOAT) {
    const double d = sqlite3_value_double(value);
    if (d != std::floor(d) || d < static_cast<double>(low) || d > static_cast<double>(high)) return Reading::kNothing;
    out.whole = static_cast<std::int64_t>(d);
  } else {
    return Reading::kUnbounded;  // text meets the column's affinity: SQLite compares
  }
  return out.whole < low || out.whole > high ? Reading::kNothing : Reading::kLimit;
}

// The least (lower) or greatest whole number a bound lets through.
Reading whole_bound(const Component& c, sqlite3_value* value, ConstraintOp op, Limit& out) {
  std::int64_t low = 0, high = 0;
  whole_range(c.type, low, high);
  const int type = sqlite3_value_type(value);
  if (type == SQLITE_NULL) return Reading::kNothing;
  const bool lower = op == ConstraintOp::kGreater || op == ConstraintOp::kGreaterEqual;
  const bool strict = op == ConstraintOp::kGreater || op == ConstraintOp::kLess;
  double bound = 0;
  if (type == SQLITE_INTEGER) {
    // Whole numbers of the driver's types lie well inside a double's exact range.
    const std::int64_t v = sqlite3_value_int64(value);
    if (v < low - 1) bound = static_cast<double>(low - 1);
    else if (v > high + 1) bound = static_cast<double>(high + 1);
    else bound = static_cast<double>(v);
    if (strict) bound += lower ? 1 : -1;
  } else if (type == SQLITE_FLOAT) {
    const double d = sqlite3_value_double(value);
    if (std::isnan(d)) return Reading::kUnbounded;
    const double clamped = std::max(std::min(d, static_cast<double>(high) + 2), static_cast<double>(low) - 2);
    if (lower) bound = strict ? std::floor(clamped) + 1 : std::ceil(clamped);
    else bound = strict ? std::ceil(clamped) - 1 : std::floor(clamped);
  } else {
    return Reading::kUnbounded;
  }
  if (lower) {
    if (bound > static_cast<double>(high)) return Reading::kNothing;
    out.whole = static_cast<std::int64_t>(std::max(bound, static_cast<double>(low)));
  } else {
    if (bound < static_cast<double>(low)) return Reading::kNothing;
    if (bound >= static_cast<double>(high)) return Reading::kUnbounded;
    out.whole = static_cast<std::int64_t>(bound);
  }
  return Reading::kLimit;
}

// A STRING equal to value holds exactly its characters padded with spaces.
Reading string_equal(const Component& c, const TextCodec& codec, sqlite3_value* value, Limit& out) {
  const int type = sqlite3_value_type(value);
  if (type == SQLITE_NULL) return Reading::kNothing;
  if (type != SQLITE_TEXT) return Reading::kUnbounded;
  const std::string_view text(reinterpret_cast<const char*>(sqlite3_value_text(value)),
                              static_cast<std::size_t>(sqlite3_value_bytes(value)));
  vlrtool::Converted converted = codec.in(text);
  if (!converted.problem.empty() || converted.text.size() > static_cast<std::size_t>(c.size)) return Reading::kNothing;
  out.bytes = converted.text;
  out.bytes.resize(static_cast<std::size_t>(c.size), ' ');
  return Reading::kLimit;
}

// Bounds on a STRING, taken so that they never cut off a record SQL would
// let through, whose value is shown without its padding and compared as
// UTF-8. A lower bound starts at its characters padded with the lowest
// byte, below a control character that may follow them. An upper bound
// ends at its characters padded with spaces, as a value that is its
// prefix is stored; one holding a space or control character, which the
// padding could pass, ends past the characters before it instead. Only
// ASCII bounds are taken, whose order is the same in the table's
// characters and in UTF-8.
Reading string_bound(const Component& c, sqlite3_value* value, ConstraintOp op, Limit& out) {
  const int type = sqlite3_value_type(value);
  if (type == SQLITE_NULL) return Reading::kNothing;
  if (type != SQLITE_TEXT) return Reading::kUnbounded;
  std::string text(reinterpret_cast<const char*>(sqlite3_value_text(value)),
                   static_cast<std::size_t>(sqlite3_value_bytes(value)));
  if (!is_ascii(text)) return Reading::kUnbounded;
  const bool lower = op == ConstraintOp::kGreater || op == ConstraintOp::kGreaterEqual;
  if (text.size() > static_cast<std::size_t>(c.size)) text.resize(static_cast<std::size_t>(c.size));
  char padding = lower ? '\0' : ' ';
  if (!lower) {
    std::size_t cut = 0;
    while (cut < text.size() && static_cast<unsigned char>(text[cut]) > ' ') ++cut;
    if (cut < text.size()) text.resize(cut), padding = '\xff';
  }
  text.resize(static_cast<std::size_t>(c.size), padding);
  out.bytes = std::move(text);
  return Reading::kLimit;
}

// The leading parts of an ISO date (YYYY-MM-DD) or time (hh:mm:ss.cc)
// the text begins with, each of its own width after its separator, up to
// the first that is missing or out of its range. A text that does not
// begin with the first part and its separator gives none: SQL would read
// "20261222" as a number, which is no date.
std::vector<int> leading_parts(std::string_view text, bool date, bool* whole_text = nullptr) {
  static constexpr int kDateWidths[] = {4, 2, 2}, kTimeWidths[] = {2, 2, 2, 2};
  static constexpr int kDateLimits[] = {9999, 99, 99}, kTimeLimits[] = {23, 59, 59, 99};
  static constexpr char kDateMarks[] = "--", kTimeMarks[] = "::.";
  const int* widths = date ? kDateWidths : kTimeWidths;
  const int* limits = date ? kDateLimits : kTimeLimits;
  const char* marks = date ? kDateMarks : kTimeMarks;
  const std::size_t count = date ? 3 : 4;
  std::vector<int> parts;
  std::size_t at = 0;
  for (std::size_t p = 0; p < count; ++p) {
    if (p > 0 && (at >= text.size() || text[at] != marks[p - 1])) break;
    if (p > 0) ++at;
    int value = 0, digits = 0;
    for (; digits < widths[p] && at < text.size() && text[at] >= '0' && text[at] <= '9'; ++digits, ++at) {
      value = value * 10 + (text[at] - '0');
    }
    if (digits != widths[p] || value > limits[p]) break;
    parts.push_back(value);
  }
  if (parts.size() == 1 && (at >= text.size() || text[at] != marks[0])) parts.clear();
  if (whole_text != nullptr) *whole_text = at == text.size();
  return parts;
}

// The stored number of a date or time whose parts are given, the missing
// ones as fill (0 or their highest).
std::int64_t stored_of(std::vector<int> parts, bool date, bool highest) {
  static constexpr int kDateHighest[] = {9999, 99, 99}, kTimeHighest[] = {23, 59, 59, 99};
  const std::size_t count = date ? 3 : 4;
  for (std::size_t p = parts.size(); p < count; ++p) parts.push_back(highest ? (date ? kDateHighest : kTimeHighest)[p] : 0);
  if (date) return std::int64_t{parts[0]} * 10000 + parts[1] * 100 + parts[2];
  return ((std::int64_t{parts[0]} * 60 + parts[1]) * 60 + parts[2]) * 100 + parts[3] + 1;
}

std::string_view text_of(sqlite3_value* value) {
  return {reinterpret_cast<const char*>(sqlite3_value_text(value)), static_cast<std::size_t>(sqlite3_value_bytes(value))};
}

// A date or time equal to value: its text must be the one the column shows.
Reading date_equal(const Component& c, sqlite3_value* value, Limit& out) {
  const int type = sqlite3_value_type(value);
  if (type == SQLITE_NULL) return Reading::kNothing;
  if (type != SQLITE_TEXT) return Reading::kUnbounded;
  const bool date = c.type == field_code::kDate;
  const std::string_view text = text_of(value);
  const std::vector<int> parts = leading_parts(text, date);
  if (parts.size() != (date ? 3u : 4u)) return Reading::kNothing;
  out.whole = stored_of(parts, date, false);
  const std::optional<std::string> shown = date ? vlrtool::date_text(static_cast<std::uint32_t>(out.whole))
                                                : vlrtool::time_text(static_cast<std::uint32_t>(out.whole));
  return shown && *shown == text ? Reading::kLimit : Reading::kNothing;
}

// A bound on a date or time from the leading parts of its text: the parts
// it leaves out as low as they go for a lower bound. An upper bound that
// ends after a part lies below every value beginning with its parts, which
// are longer; one with more text after its parts takes the parts it leaves
// out as high as they go.
Reading date_bound(const Component& c, sqlite3_value* value, ConstraintOp op, Limit& out) {
  const int type = sqlite3_value_type(value);
  if (type == SQLITE_NULL) return Reading::kNothing;
  if (type != SQLITE_TEXT) return Reading::kUnbounded;
  const bool date = c.type == field_code::kDate;
  bool whole_text = false;
  const std::vector<int> parts = leading_parts(text_of(value), date, &whole_text);
  if (parts.empty()) return Reading::kUnbounded;
  const bool lower = op == ConstraintOp::kGreater || op == ConstraintOp::kGreaterEqual;
  const bool strict = op == ConstraintOp::kGreater || op == ConstraintOp::kLess;
  const bool complete = whole_text && parts.size() == (date ? 3u : 4u);  // a value the column may show
  if (lower) {
    out.whole = stored_of(parts, date, false) + (complete && strict ? 1 : 0);
  } else if (whole_text && !complete) {
    out.whole = stored_of(parts, date, false) - 1;
  } else {
    out.whole = stored_of(parts, date, true) - (complete && strict ? 1 : 0);
  }
  return Reading::kLimit;
}

vlr::Value start_value(const Component& c, const Limit& limit) {
  if (c.kind == ComponentKind::kString) return vlr::Value::bytes(limit.bytes);
  // A date's or time's stored number: the library takes a whole number as it is.
  return vlr::Value(limit.whole);
}

// Where a record lies against a limit of the component, by value.
int compare(const vlr::Record& r, const Component& c, const Limit& limit) {
  if (c.type == 0) {
    const std::int64_t n = r.number();
    return n < limit.whole ? -1 : n > limit.whole ? 1 : 0;
  }
  if (c.kind != ComponentKind::kString) {
    const std::int64_t v = r[c.field].as_int();
    return v < limit.whole ? -1 : v > limit.whole ? 1 : 0;
  }
  const std::span<const std::byte> bytes = r[c.field].as_bytes();
  const std::size_t n = std::min(bytes.size(), limit.bytes.size());
  const int order = std::memcmp(bytes.data(), limit.bytes.data(), n);
  if (order != 0) return order;
  return bytes.size() < limit.bytes.size() ? -1 : bytes.size() > limit.bytes.size() ? 1 : 0;
}

// Where one limit of the component lies against another.
int compare_limits(const Component& c, const Limit& a, const Limit& b) {
  if (c.kind != ComponentKind::kString) return a.whole < b.whole ? -1 : a.whole > b.whole ? 1 : 0;
  return a.bytes.compare(b.bytes) < 0 ? -1 : a.bytes.compare(b.bytes) > 0 ? 1 : 0;
}

// Where a record lies against a limit of the component, in key order.
int key_order(const vlr::Record& r, const Component& c, const Limit& limit) {
  const int order = compare(r, c, limit);
  return c.descending ? -order : order;
}

// Whether the record lies past the walk's end: past a value the equalities
// fix, or past the last bound.
bool past_end(const Cursor& cursor, const vlr::Record& r) {
  if (cursor.components == nullptr) return false;  // a walk of every record
  const std::vector<Component>& components = *cursor.components;
  for (std::size_t i = 0; i < cursor.equal.size(); ++i) {
    const int order = key_order(r, components[i], cursor.equal[i]);
    if (order != 0) return order > 0;
  }
  return cursor.last && key_order(r, components[cursor.equal.size()], *cursor.last) > 0;
}

// Takes the walk's current record, or ends the cursor.
void settle(Cursor& cursor, Connection& connection) {
  cursor.current = nullptr;
  if (!cursor.walk || *cursor.walk == std::default_sentinel) return;
  ++connection.records_read;
  const vlr::Record& r = **cursor.walk;
  if (past_end(cursor, r)) {
    cursor.walk.reset();
    return;
  }
  cursor.current = &r;
}

int filter(sqlite3_vtab_cursor* base, int, const char* plan_text, int argc, sqlite3_value** argv) {
  Cursor& cursor = cursor_of(base);
  VirtualTable& t = table_of(base->pVtab);
  cursor.walk.reset();
  cursor.single.reset();
  cursor.current = nullptr;
  cursor.components = nullptr;
  cursor.equal.clear();
  cursor.last.reset();
  try {
    const std::optional<Plan> decoded = plan_text != nullptr ? Plan::decode(plan_text) : Plan{};
    if (!decoded || decoded->order >= static_cast<int>(t.orders.size())) return fail(base->pVtab, "no such plan");
    const Plan& plan = *decoded;
    if (plan.order < 0) {
      cursor.walk = t.table->records().begin();
      settle(cursor, *t.connection);
      return SQLITE_OK;
    }
    const WalkOrder& order = t.orders[static_cast<std::size_t>(plan.order)];
    const std::vector<Component>& components = t.components[static_cast<std::size_t>(plan.order)];
    cursor.components = &components;
    std::vector<vlr::Value> start;
    int argument = 0;
    auto next_argument = [&]() { return argument < argc ? argv[argument++] : nullptr; };
    bool bounded = true;  // every limit so far is taken: later ones may follow
    for (int e = 0; e < plan.equal; ++e) {
      const Component& c = components[static_cast<std::size_t>(e)];
      sqlite3_value* value = next_argument();
      Limit limit;
      const Reading reading = value == nullptr                  ? Reading::kUnbounded
                              : c.kind == ComponentKind::kWhole ? whole_equal(c, value, limit)
                              : c.kind == ComponentKind::kDate  ? date_equal(c, value, limit)
                                                                : string_equal(c, *t.codec, value, limit);
      if (reading == Reading::kNothing) return SQLITE_OK;
      if (reading == Reading::kUnbounded) {
        bounded = false;
        break;
      }
      cursor.equal.push_back(limit);
      start.push_back(start_value(c, limit));
    }
    if (bounded && static_cast<std::size_t>(plan.equal) < components.size()) {
      const Component& c = components[static_cast<std::size_t>(plan.equal)];
      auto read_bound = [&](ConstraintOp op, Limit& limit) {
        sqlite3_value* value = next_argument();
        if (value == nullptr) return Reading::kUnbounded;
        switch (c.kind) {
          case ComponentKind::kWhole: return whole_bound(c, value, op, limit);
          case ComponentKind::kDate: return date_bound(c, value, op, limit);
          case ComponentKind::kString: break;
        }
        return string_bound(c, value, op, limit);
      };
      Limit lower, upper;
      const Reading low = plan.lower != ConstraintOp::kOther ? read_bound(plan.lower, lower) : Reading::kUnbounded;
      const Reading high = plan.upper != ConstraintOp::kOther ? read_bound(plan.upper, upper) : Reading::kUnbounded;
      if (low == Reading::kNothing || high == Reading::kNothing) return SQLITE_OK;
      if (low == Reading::kLimit && high == Reading::kLimit && compare_limits(c, lower, upper) > 0) return SQLITE_OK;
      // A key that orders the component from high to low meets the upper bound first.
      const Reading first = c.descending ? high : low;
      if (first == Reading::kLimit) start.push_back(start_value(c, c.descending ? upper : lower));
      if ((c.descending ? low : high) == Reading::kLimit) cursor.last = c.descending ? lower : upper;
    }
    if (order.key < 0) {
      if (plan.equal == 1 && !cursor.equal.empty()) {
        cursor.single = t.table->get(static_cast<std::uint32_t>(cursor.equal[0].whole));
        if (cursor.single) {
          ++t.connection->records_read;
          cursor.current = &*cursor.single;
        }
        return SQLITE_OK;
      }
      vlr::Range range = t.table->records();
      if (!start.empty()) range = range.from(static_cast<std::uint32_t>(start[0].integer()));
      if (plan.backward) range = range.backward();
      cursor.walk = range.begin();
    } else if (order.unique && cursor.equal.size() == order.components) {
      // Every component of a key without duplicates: at most one record.
      const std::string& key = t.table->schema().keys[static_cast<std::size_t>(order.key)].name;
      cursor.single = t.table->get(key, vlr::KeyValue(std::move(start)));
      if (cursor.single) {
        ++t.connection->records_read;
        cursor.current = &*cursor.single;
      }
      return SQLITE_OK;
    } else {
      vlr::Range range = t.table->by_key(t.table->schema().keys[static_cast<std::size_t>(order.key)].name);
      if (!start.empty()) range = range.from(vlr::KeyValue(std::move(start)));
      if (plan.backward) range = range.backward();
      cursor.walk = range.begin();
    }
    settle(cursor, *t.connection);
  } catch (const std::exception& failure) {
    cursor.walk.reset();
    return fail(base->pVtab, failure.what());
  }
  return SQLITE_OK;
}

int next(sqlite3_vtab_cursor* base) {
  Cursor& cursor = cursor_of(base);
  VirtualTable& t = table_of(base->pVtab);
  if (cursor.single) {
    cursor.single.reset();
    cursor.current = nullptr;
    return SQLITE_OK;
  }
  try {
    if (cursor.walk) ++*cursor.walk;
    settle(cursor, *t.connection);
  } catch (const std::exception& failure) {
    cursor.walk.reset();
    cursor.current = nullptr;
    return fail(base->pVtab, failure.what());
  }
  return SQLITE_OK;
}

int eof(sqlite3_vtab_cursor* base) { return cursor_of(base).current == nullptr ? 1 : 0; }

// A decimal as the export's DECIMAL column holds it: a whole number when
// it has no fraction, else a floating number.
void result_decimal(sqlite3_context* context, const std::string& text) {
  const std::size_t point = text.find('.');
  if (point == std::string::npos || text.find_first_not_of('0', point + 1) == std::string::npos) {
    sqlite3_result_int64(context, std::strtoll(text.substr(0, point).c_str(), nullptr, 10));
  } else {
    sqlite3_result_double(context, std::strtod(text.c_str(), nullptr));
  }
}

int column(sqlite3_vtab_cursor* base, sqlite3_context* context, int index) {
  Cursor& cursor = cursor_of(base);
  VirtualTable& t = table_of(base->pVtab);
  if (cursor.current == nullptr || index < 0 || static_cast<std::size_t>(index) >= t.sql.columns.size()) {
    sqlite3_result_null(context);
    return SQLITE_OK;
  }
  const SqlColumn& c = t.sql.columns[static_cast<std::size_t>(index)];
  try {
    SqlValue value;
    if (std::string problem = vlrtool::sql_value(*cursor.current, c, *t.codec, value); !problem.empty()) {
      const std::string message = "record " + std::to_string(cursor.current->number()) + ", column " + c.name + ": " +
                                  problem;
      sqlite3_result_error(context, message.c_str(), -1);
      return SQLITE_OK;
    }
    switch (value.kind) {
      case SqlValue::kNull: sqlite3_result_null(context); break;
      case SqlValue::kInteger: sqlite3_result_int64(context, value.integer); break;
      case SqlValue::kReal: sqlite3_result_double(context, value.real); break;
      case SqlValue::kText:
        if (c.type == SqlType::kDecimal && c.precision <= kExactDigits) {
          result_decimal(context, value.text);
        } else {
          sqlite3_result_text64(context, value.text.data(), value.text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        }
        break;
      case SqlValue::kBlob: sqlite3_result_blob64(context, value.text.data(), value.text.size(), SQLITE_TRANSIENT); break;
    }
  } catch (const std::exception& failure) {
    sqlite3_result_error(context, failure.what(), -1);
  }
  return SQLITE_OK;
}

int rowid(sqlite3_vtab_cursor* base, sqlite3_int64* out) {
  const Cursor& cursor = cursor_of(base);
  *out = cursor.current != nullptr ? cursor.current->number() : 0;
  return SQLITE_OK;
}

int update(sqlite3_vtab* vtab, int, sqlite3_value**, sqlite3_int64*) {
  fail(vtab, kReadOnly);
  return SQLITE_READONLY;
}

void records_read(sqlite3_context* context, int, sqlite3_value**) {
  const Connection* connection = static_cast<const Connection*>(sqlite3_user_data(context));
  sqlite3_result_int64(context, static_cast<sqlite3_int64>(connection->records_read));
}

void forget_connection(void* connection) { delete static_cast<Connection*>(connection); }

const sqlite3_module& module() {
  static const sqlite3_module m = [] {
    sqlite3_module made{};
    made.iVersion = 1;
    made.xCreate = connect;
    made.xConnect = connect;
    made.xBestIndex = best_index;
    made.xDisconnect = disconnect;
    made.xDestroy = disconnect;
    made.xOpen = open_cursor;
    made.xClose = close_cursor;
    made.xFilter = filter;
    made.xNext = next;
    made.xEof = eof;
    made.xColumn = column;
    made.xRowid = rowid;
    made.xUpdate = update;
    return made;
  }();
  return m;
}

}  // namespace

int register_module(sqlite3* db, ModuleOptions options) {
  auto connection = std::make_unique<Connection>();
  connection->options = std::move(options);
  Connection* kept = connection.get();
  const int made = sqlite3_create_module_v2(db, kModuleName, &module(), connection.release(), forget_connection);
  if (made != SQLITE_OK) return made;
  return sqlite3_create_function_v2(db, kCounterName, 0, SQLITE_UTF8, kept, records_read, nullptr, nullptr, nullptr);
}

}  // namespace vlrsql
