#include "keylimits.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "api/datetimetext.h"
#include "api/numbertext.h"
#include "api/valuetext.h"
#include "host/typecodes.h"
#include "tools/vlr/fieldcodes.h"

namespace vlrsql {
namespace {

namespace field_code = vlrtool::field_code;
using vlrtool::TextCodec;

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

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
  const std::optional<std::string> shown = date ? vlr::api::date_text(static_cast<std::uint32_t>(out.whole))
                                                : vlr::api::time_text(static_cast<std::uint32_t>(out.whole));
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

}  // namespace

bool whole_range(std::uint8_t type, std::int64_t& low, std::int64_t& high) {
  constexpr std::int32_t kRecordNumberBytes = 4;
  const bool record_number = type == 0;
  if (!record_number && (!vlr::api::is_whole_number(type) || host::type::fixed_size(type) > kRecordNumberBytes ||
                         type == field_code::kMemoReference || type == field_code::kBlobReference)) {
    return false;
  }
  const vlr::api::WholeRange range = vlr::api::whole_range(record_number ? kRecordNumberBytes : host::type::fixed_size(type),
                                                           !record_number && vlr::api::is_signed(type));
  low = range.low, high = range.high;
  return true;
}

Reading equal_limit(const Component& c, const TextCodec& codec, sqlite3_value* value, Limit& out) {
  switch (c.kind) {
    case ComponentKind::kWhole: return whole_equal(c, value, out);
    case ComponentKind::kDate: return date_equal(c, value, out);
    case ComponentKind::kString: break;
  }
  return string_equal(c, codec, value, out);
}

Reading bound_limit(const Component& c, sqlite3_value* value, ConstraintOp op, Limit& out) {
  switch (c.kind) {
    case ComponentKind::kWhole: return whole_bound(c, value, op, out);
    case ComponentKind::kDate: return date_bound(c, value, op, out);
    case ComponentKind::kString: break;
  }
  return string_bound(c, value, op, out);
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

}  // namespace vlrsql
