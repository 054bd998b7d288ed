// The limits of a key walk, from the values SQLite gives for a query's
// constraints: each leading component's value for an equality, and the
// bounds of a range on the next, taken from SQL's values in the form the
// key orders them (a whole number, a STRING's stored bytes, a date's or
// time's stored number). A limit is never narrower than the constraint:
// SQLite checks every record again, so a walk may read more than its
// answer but must not read less. Where a record lies against a limit is
// told here too.
#pragma once

#include <cstdint>
#include <string>

#include "keyplan.h"
#include "sqliteapi.h"
#include "tools/vlr/characters.h"
#include "vellanor/record.h"
#include "vellanor/value.h"

namespace vlrsql {

// A leading key component as a walk bounds it.
struct Component {
  std::string field;  // its name in the record
  ComponentKind kind = ComponentKind::kWhole;
  std::uint8_t type = 0;  // the field's host type; 0 for the record number
  std::int32_t size = 0;  // a STRING's bytes
  bool descending = false;  // the key orders it from high to low
};

// One bound on a component: a whole number, or a STRING's bytes.
struct Limit {
  std::int64_t whole = 0;
  std::string bytes;
};

// How a value given for a bound reads; what none of the component's
// values can meet makes the walk empty, and what the component cannot be
// bounded by is left to SQLite.
enum class Reading { kLimit, kNothing, kUnbounded };

// The range of a whole-number type a key walk can bound; false for others.
bool whole_range(std::uint8_t type, std::int64_t& low, std::int64_t& high);

// The component's value for an equality with value.
Reading equal_limit(const Component& c, const vlrtool::TextCodec& codec, sqlite3_value* value, Limit& out);
// A lower (kGreater, kGreaterEqual) or upper bound of the component.
Reading bound_limit(const Component& c, sqlite3_value* value, ConstraintOp op, Limit& out);

// The value a walk starts at for the limit.
vlr::Value start_value(const Component& c, const Limit& limit);
// Where a record lies against a limit of the component, by value.
int compare(const vlr::Record& r, const Component& c, const Limit& limit);
// Where one limit of the component lies against another.
int compare_limits(const Component& c, const Limit& a, const Limit& b);
// Where a record lies against a limit of the component, in key order.
int key_order(const vlr::Record& r, const Component& c, const Limit& limit);

}  // namespace vlrsql
