// How a query on a virtual table reads its table: which order it walks (the
// record numbers or one of the keys), how many leading key components an
// equality fixes, which bounds limit the next one, and whether the walk
// already gives the rows in the order the query asks. Answering SQLite's
// question this way lets `WHERE code = 'LON'` read the matching records
// and no others. The plan travels from the planning to the walk as a short
// text, so it is written and read here too. Nothing here reads records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vlrsql {

enum class ConstraintOp { kEqual, kLess, kLessEqual, kGreater, kGreaterEqual, kOther };

// A constraint SQLite offers: a column compared with a value.
struct Offered {
  int column = 0;
  ConstraintOp op = ConstraintOp::kOther;
  bool usable = false;
  bool binary = true;  // compared under the BINARY collation
};

struct Ordering {
  int column = 0;
  bool descending = false;
};

// What a walk's leading component holds, which says what can bound it.
enum class ComponentKind {
  kWhole,   // an integer type or the record number: any bound, and its order is SQL's
  kString,  // a STRING in a key that orders bytes: bounds, but not SQL's order
  kDate,    // a DATE or TIME, ISO text in SQL: bounds by that text, but not SQL's order
};

// An order a table can be walked in: the record numbers (key -1) or a key,
// with the columns of its leading components that bounds can reach.
struct WalkOrder {
  int key = -1;
  std::vector<int> columns;
  std::vector<ComponentKind> kinds;
  std::vector<bool> descending;  // of each component: the key orders it from high to low
  bool unique = false;          // no two records share a value
  std::size_t components = 0;   // of the key, reachable or not
};

struct Plan {
  int order = -1;  // into the WalkOrders; -1: every record in record-number order
  int equal = 0;   // leading components fixed by equality
  ConstraintOp lower = ConstraintOp::kOther;  // kGreater or kGreaterEqual on the next component
  ConstraintOp upper = ConstraintOp::kOther;  // kLess or kLessEqual on it
  bool backward = false;
  bool ordered = false;  // the walk gives the ORDER BY
  // For each argument the walk takes, in order (the equalities, the lower
  // bound, the upper), the offered constraint it comes from.
  std::vector<int> arguments;
  double rows = 0;  // estimated

  std::string encode() const;
  static std::optional<Plan> decode(const std::string& text);
};

Plan choose_plan(const std::vector<WalkOrder>& orders, const std::vector<Offered>& offered,
                 const std::vector<Ordering>& ordering, double table_rows);

}  // namespace vlrsql
