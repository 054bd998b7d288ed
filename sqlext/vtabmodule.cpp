// The virtual table over one table of a data file: connecting reads the
// table's stored definition, planning answers SQLite from the keys
// (keyplan.h), and a cursor walks the live table through the library from
// the limits SQLite's values give (keylimits.h), ending its walk itself
// once a record lies past the plan's last bound.
#include "vtabmodule.h"

#include <strings.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "keylimits.h"
#include "keyplan.h"
#include "sqliteapi.h"
#include "tools/vlr/characters.h"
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

// What the module keeps for one connection.
struct Connection {
  // Its open function, when set, replaces the plain read-only, shared open in connect.
  ModuleOptions options;
  std::uint64_t records_read = 0;
};

// Deriving from sqlite3_vtab lets SQLite hold the base pointer while table_of casts back to the
// whole object. The constructor zeroes the base, so zErrMsg starts as null and the first call of
// fail has nothing to free.
struct VirtualTable : sqlite3_vtab {
  VirtualTable() : sqlite3_vtab{} {}
  Connection* connection = nullptr;
  std::optional<vlr::Table> table;
  std::unique_ptr<TableShape> shape;  // the columns of sql point into it
  SqlTable sql;
  std::optional<TextCodec> codec;
  // Runs parallel to components: a plan's order number indexes both, so an entry added to one
  // needs its partner in the other.
  std::vector<WalkOrder> orders;  // the record numbers first, then the keys a walk can use
  std::vector<std::vector<Component>> components;  // of each order
  double rows = 0;                                 // when connected: for estimates only
};

// A cursor has either a walk, or a single record, or neither. A null current is the end of the
// rows, so filter and next must set it exactly when there is a record to show. It points at the
// record of walk or of single and must be cleared when either changes.
struct Cursor : sqlite3_vtab_cursor {
  Cursor() : sqlite3_vtab_cursor{} {}
  std::optional<vlr::Range::iterator> walk;
  std::optional<vlr::Record> single;  // a record looked up by its number
  const vlr::Record* current = nullptr;
  // Where the walk ends: the equal components' values, then the bound the
  // walk meets last on the next component (its upper bound, or its lower
  // one when the key orders it from high to low).
  const std::vector<Component>* components = nullptr;
  // Entry i belongs to component i of the order. The bound in last belongs to the component right
  // after these, so it is set only when every equality of the plan gave a limit.
  std::vector<Limit> equal;
  std::optional<Limit> last;
};

VirtualTable& table_of(sqlite3_vtab* vtab) { return *static_cast<VirtualTable*>(vtab); }
Cursor& cursor_of(sqlite3_vtab_cursor* cursor) { return *static_cast<Cursor*>(cursor); }

// SQLite frees zErrMsg itself, so the message has to come from sqlite3_mprintf; an earlier one is
// freed first. The text goes through "%s" so that a percent sign in it is not read as a format.
// The result lets a caller report and return in one step.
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
    // Stops before the closing quote. A doubled quote inside stands for one: 'it''s.vlr' gives
    // it's.vlr, since the first of the pair is copied and the second skipped.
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
      // column makes the same comparison when it hands out a value, so the declared type and the
      // values agree. The two tests must change together.
      if (c.precision > vlrtool::kSqliteExactDigits) return "TEXT";
      return "DECIMAL(" + std::to_string(c.precision) + "," + std::to_string(c.scale) + ")";
    case SqlType::kText: return "TEXT";
    case SqlType::kDate: return "DATE";
    case SqlType::kTime: return "TIME";
    case SqlType::kBlob: return "BLOB";
  }
  return "BLOB";
}

// Compares addresses, so field must be the element inside the table's shape and not a copy of it.
// Answers -1 when no column with value 0 belongs to the field.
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
  // Order 0 has no key, hence -1. It runs upward over SQL column 0, the record number, and is
  // unique with one component.
  t.orders.push_back({-1, {0}, {ComponentKind::kWhole}, {false}, true, 1});
  t.components.push_back({{"", ComponentKind::kWhole, 0, 0}});
  const vlr::Schema& schema = t.table->schema();
  const bool bytewise = schema.collation == "BINARY";
  for (std::size_t k = 0; k < schema.keys.size() && k < t.shape->keys.size(); ++k) {
    const vlr::Key& key = schema.keys[k];
    const vlrtool::KeyShape& shape = t.shape->keys[k];
    // A walk over a key that lacks some records would lose rows from the answer, and SQLite's
    // second check of the constraints cannot bring them back. The two counts must match because
    // the loop below reads the key and its shape at the same position.
    if (key.on_demand || key.omit_empty || key.run_time || key.components.empty() ||
        shape.parts.size() != key.components.size()) {
      continue;
    }
    // The last value counts all components of the key, not just the ones usable here. A unique key
    // of three components with two usable ones can thus never pass for fully given in filter,
    // which would look up one record where several may match.
    WalkOrder order{static_cast<int>(k), {}, {}, {}, !key.duplicates, key.components.size()};
    std::vector<Component> components;
    for (std::size_t p = 0; p < shape.parts.size(); ++p) {
      const vlrtool::KeyPart& part = shape.parts[p];
      // The first component that does not fit ends the list instead of being passed over: a key
      // sorts by a later component only among records equal in all the earlier ones.
      if (part.columns.size() != 1) break;
      const FieldColumn& field = t.shape->fields[static_cast<std::size_t>(part.columns[0])];
      const int column = sql_column_of(t, &field);
      if (column < 0 || field.repeated) break;
      std::int64_t low = 0, high = 0;
      Component component{key.components[p].field, ComponentKind::kWhole, field.type, field.element_size,
                          part.descending};
      // Only the answer matters here, as a test of the field's type; low and high are not used
      // further.
      if (whole_range(field.type, low, high)) {
        component.kind = ComponentKind::kWhole;
      } else if (field.type == field_code::kDate || field.type == field_code::kTime) {
        // SQLite's BINARY collation compares bytes, so a key that sorts text by other rules or
        // without regard to case would put the start and the end of a walk in the wrong place.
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

// Serves both CREATE VIRTUAL TABLE and the later reopening of a table already in the schema. argv
// holds the module, the database and the virtual table's name, then the arguments in parentheses,
// so one or two arguments make argc 4 or 5.
int connect(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out, char** error) {
  if (argc < 4 || argc > 5) {
    *error = sqlite3_mprintf("%s", kUsage);
    return SQLITE_ERROR;
  }
  auto t = std::make_unique<VirtualTable>();
  t->connection = static_cast<Connection*>(aux);
  const std::string path = unquoted(argv[3]);
  // Without a second argument, the virtual table's own name is looked up in the data file.
  const std::string name = argc == 5 ? unquoted(argv[4]) : unquoted(argv[2]);
  // No exception may pass into SQLite's C code, so a failure becomes a message and a result code.
  // The steps build on each other: the shape needs the table, the SQL columns point into the
  // shape, and find_orders reads them all.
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
  // Columns are declared in the order of t->sql.columns, so the column numbers SQLite later passes
  // to best_index and column index that vector directly.
  std::string declaration = "CREATE TABLE x(";
  for (std::size_t c = 0; c < t->sql.columns.size(); ++c) {
    if (c > 0) declaration += ", ";
    declaration += vlrtool::quote_identifier(t->sql.columns[c].name) + " " + declared_type(t->sql.columns[c]);
  }
  declaration += ")";
  // Until the release below, the unique_ptr still owns the table, so a refused declaration closes
  // it again.
  if (const int declared = sqlite3_declare_vtab(db, declaration.c_str()); declared != SQLITE_OK) {
    *error = sqlite3_mprintf("%s", sqlite3_errmsg(db));
    return declared;
  }
  *out = t.release();
  return SQLITE_OK;
}

// Also serves as xDestroy: dropping the virtual table lets go of this object and leaves the data
// file as it is.
int disconnect(sqlite3_vtab* vtab) {
  delete &table_of(vtab);
  return SQLITE_OK;
}

// Operators outside these five become kOther, which filter also takes as the sign of an absent
// bound.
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

// Describes the query's constraints and ORDER BY terms to choose_plan and hands its choice back to
// SQLite. Entries of offered stand at the same positions as in aConstraint, which is what lets
// plan.arguments name constraints by number.
int best_index(sqlite3_vtab* vtab, sqlite3_index_info* info) {
  VirtualTable& t = table_of(vtab);
  std::vector<Offered> offered;
  for (int i = 0; i < info->nConstraint; ++i) {
    const auto& c = info->aConstraint[i];
    const char* collation = sqlite3_vtab_collation(info, i);
    // SQLite gives the rowid as a negative column. It is the record number, so it is mapped to
    // column 0 and can use order 0.
    offered.push_back({c.iColumn < 0 ? 0 : c.iColumn, op_of(c.op), c.usable != 0,
                       collation == nullptr || strcasecmp(collation, "BINARY") == 0});
  }
  std::vector<Ordering> ordering;
  for (int i = 0; i < info->nOrderBy; ++i) {
    ordering.push_back({info->aOrderBy[i].iColumn < 0 ? 0 : info->aOrderBy[i].iColumn, info->aOrderBy[i].desc != 0});
  }
  const Plan plan = choose_plan(t.orders, offered, ordering, t.rows);
  // argvIndex counts from 1, so constraint plan.arguments[a] arrives in filter as argv[a]: with
  // arguments {2, 0}, constraint 2 becomes argv[0] and constraint 0 argv[1]. filter takes the
  // equalities first, then the lower bound, then the upper one, and the list has to follow that
  // order.
  for (std::size_t a = 0; a < plan.arguments.size(); ++a) {
    // Every constraint is checked again by SQLite: the walk may read more
    // than the constraint lets through, never less.
    info->aConstraintUsage[plan.arguments[a]].argvIndex = static_cast<int>(a) + 1;
    info->aConstraintUsage[plan.arguments[a]].omit = 0;
  }
  // With this set SQLite does not sort the rows itself, so a plan may claim it only when its walk
  // really delivers the requested order.
  info->orderByConsumed = plan.ordered ? 1 : 0;
  info->estimatedRows = static_cast<sqlite3_int64>(plan.rows);
  // A walk by key costs a tenth more than one by record number over the same rows: for 1000 rows,
  // 1100 against 1000.
  info->estimatedCost = plan.rows * (plan.order > 0 ? 1.1 : 1.0);
  // The plan travels to filter as text, which Plan::decode reads back. SQLite frees the string
  // because of the flag below, so it must come from SQLite's allocator; a null result means memory
  // ran out.
  info->idxStr = sqlite3_mprintf("%s", plan.encode().c_str());
  info->needToFreeIdxStr = 1;
  return info->idxStr == nullptr ? SQLITE_NOMEM : SQLITE_OK;
}

// The cursor stands on no record until filter runs. SQLite fills in its pVtab, by which the other
// cursor functions find the table.
int open_cursor(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
  *out = new Cursor;
  return SQLITE_OK;
}

int close_cursor(sqlite3_vtab_cursor* cursor) {
  delete &cursor_of(cursor);
  return SQLITE_OK;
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
  // Counted before the test for the end, so the record that ends a walk counts too: three rows and
  // one record beyond them make four.
  ++connection.records_read;
  const vlr::Record& r = **cursor.walk;
  if (past_end(cursor, r)) {
    // Dropping the walk keeps a later call of next from reading on beyond the bound.
    cursor.walk.reset();
    return;
  }
  cursor.current = &r;
}

// SQLite may call this again on the same cursor, for instance for each outer row of a join, so
// everything the last run left is cleared first. A return of SQLITE_OK with current still null is
// an empty result.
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
    // Checked before the number is used as an index. A negative order is valid and walks every
    // record.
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
    // Takes the arguments strictly in turn and gives null once they run out, which is treated as
    // no limit.
    auto next_argument = [&]() { return argument < argc ? argv[argument++] : nullptr; };
    bool bounded = true;  // every limit so far is taken: later ones may follow
    for (int e = 0; e < plan.equal; ++e) {
      const Component& c = components[static_cast<std::size_t>(e)];
      sqlite3_value* value = next_argument();
      Limit limit;
      const Reading reading = value == nullptr ? Reading::kUnbounded : equal_limit(c, *t.codec, value, limit);
      // No record can match this value, so the query ends without reading anything.
      if (reading == Reading::kNothing) return SQLITE_OK;
      // The value cannot narrow the walk, so the walk keeps the prefix found so far and SQLite
      // sorts out the surplus. If the second of two equalities ends here, the walk covers all
      // records with the first value. Arguments after it stay unread, and the cleared bounded
      // keeps them from being taken for bounds.
      if (reading == Reading::kUnbounded) {
        bounded = false;
        break;
      }
      // equal and start grow together: one tells where the walk ends, the other where it begins.
      cursor.equal.push_back(limit);
      start.push_back(start_value(c, limit));
    }
    if (bounded && static_cast<std::size_t>(plan.equal) < components.size()) {
      const Component& c = components[static_cast<std::size_t>(plan.equal)];
      // Takes an argument only for a bound the plan has, and the lower one must be read before the
      // upper one to match the order of argv.
      auto read_bound = [&](ConstraintOp op, Limit& limit) {
        sqlite3_value* value = next_argument();
        if (value == nullptr) return Reading::kUnbounded;
        return bound_limit(c, value, op, limit);
      };
      Limit lower, upper;
      const Reading low = plan.lower != ConstraintOp::kOther ? read_bound(plan.lower, lower) : Reading::kUnbounded;
      Reading high = plan.upper != ConstraintOp::kOther ? read_bound(plan.upper, upper) : Reading::kUnbounded;
      if (low == Reading::kNothing || high == Reading::kNothing) return SQLITE_OK;
      // A stored number that is no date or time shows as a number, which SQL
      // takes as less than any text: an upper bound lets it through, and
      // only a lower bound, which never does, keeps the walk from needing it.
      if (c.kind == ComponentKind::kDate && low != Reading::kLimit) high = Reading::kUnbounded;
      // Crossed bounds, such as >= 20 together with <= 10, match nothing, and returning here saves
      // a read.
      if (low == Reading::kLimit && high == Reading::kLimit && compare_limits(c, lower, upper) > 0) return SQLITE_OK;
      // A key that orders the component from high to low meets the upper bound first.
      const Reading first = c.descending ? high : low;
      // For bounds 10 and 20, an ascending component starts at 10 and ends after 20; a descending
      // one starts at 20 and ends after 10.
      if (first == Reading::kLimit) start.push_back(start_value(c, c.descending ? upper : lower));
      if ((c.descending ? low : high) == Reading::kLimit) cursor.last = c.descending ? lower : upper;
    }
    if (order.key < 0) {
      // An equality that gave no limit leaves equal empty and falls through to the walk below.
      if (plan.equal == 1 && !cursor.equal.empty()) {
        cursor.single = t.table->get(static_cast<std::uint32_t>(cursor.equal[0].whole));
        if (cursor.single) {
          ++t.connection->records_read;
          cursor.current = &*cursor.single;
        }
        return SQLITE_OK;
      }
      vlr::Range range = t.table->records();
      // An equality with a limit has already returned, so a start value here comes from a bound.
      if (!start.empty()) range = range.from(static_cast<std::uint32_t>(start[0].integer()));
      if (plan.backward) range = range.backward();
      cursor.walk = range.begin();
    } else if (order.unique && cursor.equal.size() == order.components) {
      // Every component of a key without duplicates: at most one record.
      const std::string& key = t.table->schema().keys[static_cast<std::size_t>(order.key)].name;
      // start holds exactly one value for each component: with all of them fixed by equalities, no
      // component was left for a bound to add to it.
      cursor.single = t.table->get(key, vlr::KeyValue(std::move(start)));
      if (cursor.single) {
        ++t.connection->records_read;
        cursor.current = &*cursor.single;
      }
      return SQLITE_OK;
    } else {
      vlr::Range range = t.table->by_key(t.table->schema().keys[static_cast<std::size_t>(order.key)].name);
      // start may hold fewer values than the key has components; it then begins at that prefix.
      if (!start.empty()) range = range.from(vlr::KeyValue(std::move(start)));
      if (plan.backward) range = range.backward();
      cursor.walk = range.begin();
    }
    // The first record may already lie past the end, in which case the cursor starts out finished.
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
  // A lookup gives at most one record, so the step after it is the end.
  if (cursor.single) {
    cursor.single.reset();
    cursor.current = nullptr;
    return SQLITE_OK;
  }
  try {
    // Moving the iterator comes first, then settle replaces current, which still refers to the
    // record just left.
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
  const char* end = text.data() + text.size();
  const std::size_t point = std::min(text.find('.'), text.size());
  std::int64_t whole = 0;
  double real = 0;
  // Without a point, point is the text's length, and the minimum keeps the search from starting
  // beyond it: "7" finds no fraction and becomes 7.
  if (text.find_first_not_of('0', std::min(point + 1, text.size())) == std::string::npos &&
      std::from_chars(text.data(), text.data() + point, whole).ptr == text.data() + point) {
    sqlite3_result_int64(context, whole);
  } else if (std::from_chars(text.data(), end, real).ptr == end) {
    sqlite3_result_double(context, real);
  } else {
    sqlite3_result_text64(context, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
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
    // A value that cannot be shown fails the statement with the record and column named. The error
    // travels in the context, so the function itself still returns SQLITE_OK.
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
        // The same limit as in declared_type: decimals with more digits stay text, so that no
        // digit is lost in a floating number.
        if (c.type == SqlType::kDecimal && c.precision <= vlrtool::kSqliteExactDigits) {
          result_decimal(context, value.text);
        } else {
          // SQLITE_TRANSIENT makes SQLite copy the bytes at once, which is needed because value
          // goes away when this function returns.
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

// Being set at all is what gives a write this message in place of SQLite's own. The code that fail
// returns is dropped for the more exact SQLITE_READONLY.
int update(sqlite3_vtab* vtab, int, sqlite3_value**, sqlite3_int64*) {
  fail(vtab, kReadOnly);
  return SQLITE_READONLY;
}

void records_read(sqlite3_context* context, int, sqlite3_value**) {
  const Connection* connection = static_cast<const Connection*>(sqlite3_user_data(context));
  sqlite3_result_int64(context, static_cast<sqlite3_int64>(connection->records_read));
}

// SQLite calls this when it lets go of the module, which is the one owner of the Connection.
void forget_connection(void* connection) { delete static_cast<Connection*>(connection); }

// SQLite keeps the pointer it is given, so the structure is static and outlives every connection.
// Methods not named here stay null.
const sqlite3_module& module() {
  static const sqlite3_module m = [] {
    sqlite3_module made{};
    made.iVersion = 1;
    // With the same function for both, SQLite also accepts the module's name as a table without
    // CREATE VIRTUAL TABLE. connect then gets no file argument and answers with the usage text.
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
  // SQLite runs forget_connection even when this registration fails, so ownership is released in
  // the call itself, and kept may be used only after success.
  const int made = sqlite3_create_module_v2(db, kModuleName, &module(), connection.release(), forget_connection);
  if (made != SQLITE_OK) return made;
  // The function shares the Connection but gets no destructor, since a second one would delete it
  // twice.
  return sqlite3_create_function_v2(db, kCounterName, 0, SQLITE_UTF8, kept, records_read, nullptr, nullptr, nullptr);
}

}  // namespace vlrsql
