/*
 * Works out a table's fields from a CSV in one pass. guess_fields() takes the header row first and
 * maps columns to fields, then feeds the later values, converted to the table's character set, to
 * their field's Evidence, and at the end asks each Evidence for a type. Evidence starts out with
 * every type possible and values only rule types out, so the order of the rows does not change the
 * result. A problem ends the work at once, save for characters the table lacks, which are gathered
 * and reported together.
 */
#include "csvguess.h"

#include <limits>
#include <map>

#include "api/datetimetext.h"
#include "api/numbertext.h"
#include "characters.h"
#include "fieldcodes.h"
#include "host/driverlimits.h"

namespace vlrtool {
namespace {

constexpr const char* kRecordColumn = "record";
constexpr std::size_t kWidestTextField = 255;
constexpr auto kLargestMemo = static_cast<std::size_t>(host::driver_limit::kLargestMemo);
constexpr std::size_t kMostDecimalDigits = 31;  // a 16-byte packed decimal
constexpr std::size_t kLackingListed = 10;      // different characters a table lacks, named in a message

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// What the values of one column have shown so far.
class Evidence {
 public:
  // Types are judged on value as written, widths on host_text, the converted form: a name of three
  // letters, one of them accented, can be 4 bytes in UTF-8 but 3 wide in the table.
  void see(const std::string& value, const std::string& host_text) {
    widest_ = std::max(widest_, host_text.size());
    // After the first repeat nothing more is inserted, so seen_ stops growing.
    if (distinct_ && !seen_.insert(value).second) distinct_ = false;
    // Empty values leave the date, time and number flags alone; field() weighs them for numbers
    // through any_empty_.
    if (value.empty()) {
      any_empty_ = true;
      return;
    }
    any_value_ = true;
    dates_ = dates_ && value.size() == 10 && vlr::api::parse_date(value).has_value();
    // The length test comes first so that value[2] exists.
    times_ = times_ && value.size() >= 5 && value[2] == ':' && vlr::api::parse_time(value).has_value();
    see_number(value);
  }

  GuessedField field(const std::string& name) const {
    GuessedField f;
    f.name = name;
    f.distinct = distinct_;
    // The flags start out true, so any_value_ is what keeps a column of nothing but empty values
    // from becoming a date.
    if (any_value_ && dates_) return typed(f, field_code::kDate, 4);
    if (any_value_ && times_) return typed(f, field_code::kTime, 4);
    if (any_value_ && numbers_ && !any_empty_) {
      // low_ and high_ cover all values only while integers_ holds. 4000000000 is over 2147483647
      // and goes on to unsigned long; with a negative value beside it, the column goes on to a
      // decimal.
      if (integers_ && low_ >= std::numeric_limits<std::int32_t>::min() && high_ <= std::numeric_limits<std::int32_t>::max()) {
        return typed(f, field_code::kLong, 4);
      }
      if (integers_ && low_ >= 0 && high_ <= std::numeric_limits<std::uint32_t>::max()) {
        return typed(f, field_code::kUnsignedLong, 4);
      }
      // The two maxima may come from different values: 12.5 gives 2 whole digits and -0.25 gives 2
      // places, so 4 digits, in 4 / 2 + 1 = 3 bytes. More than 31 digits together leave a double.
      if (decimals_ok_ && whole_digits_ + places_ <= kMostDecimalDigits) {
        const std::size_t digits = std::max<std::size_t>(whole_digits_ + places_, 1);
        f.decimals = static_cast<std::uint8_t>(places_);
        return typed(f, field_code::kDecimal, static_cast<std::int32_t>(digits / 2 + 1));
      }
      return typed(f, field_code::kDouble, 8);
    }
    if (any_value_ && numbers_ && any_empty_) f.note = "has empty values, which a number cannot hold";
    // Cannot replace the note above, because a leading zero also clears numbers_.
    if (leading_zero_) f.note = "has numbers with leading zeros, kept as written";
    // A column of only empty values still gets a width of 1.
    const std::size_t width = std::max<std::size_t>(widest_, 1);
    f.type = field_code::kString;
    f.element_size = static_cast<std::int32_t>(std::min(width, kLargestMemo));
    f.memo = width > kWidestTextField;
    return f;
  }

  bool too_wide() const { return widest_ > kLargestMemo; }

 private:
  static GuessedField typed(GuessedField f, std::uint8_t type, std::int32_t size) {
    f.type = type;
    f.element_size = size;
    return f;
  }

  // Takes an optional minus, digits with at most one point, and an optional exponent; a plus in
  // front makes the value text. digits doubles as the verdict, cleared where the form breaks.
  void see_number(const std::string& v) {
    std::size_t at = v[0] == '-' ? 1 : 0, whole = 0, places = 0;
    bool point = false, exponent = false, digits = false;
    for (; at < v.size(); ++at) {
      if (is_digit(v[at])) {
        (point ? places : whole) += 1;
        digits = true;
      } else if (v[at] == '.' && !point && !exponent) {
        point = true;
      } else if ((v[at] == 'e' || v[at] == 'E') && digits && !exponent) {
        exponent = true;
        if (at + 1 < v.size() && (v[at + 1] == '-' || v[at + 1] == '+')) ++at;
        // 1e or 1e+ lacks the exponent's digits, so it is no number.
        if (at + 1 >= v.size()) digits = false;
      } else {
        digits = false;
        break;
      }
    }
    const std::size_t first = v[0] == '-' ? 1 : 0;
    // 007 and -012 count; 0 and 0.5 do not, having one whole digit. The flag stays set, so one
    // such value makes the column text for good.
    if (digits && whole > 1 && v[first] == '0') leading_zero_ = true;
    if (!digits || leading_zero_) {
      numbers_ = false;
      return;
    }
    if (exponent) {
      // Only a double takes an exponent, and only within its range.
      double value = 0;
      // A true result means the value was refused, as 1e400 is.
      if (vlr::api::parse_real(v, "DOUBLE", value)) numbers_ = false;
      integers_ = decimals_ok_ = false;
      return;
    }
    whole_digits_ = std::max(whole_digits_, whole);
    places_ = std::max(places_, places);
    if (point) integers_ = false;
    if (integers_) {
      std::int64_t n = 0;
      // A whole number too large for this range may still fit a packed decimal, so only integers_
      // is cleared; its digits are already counted above.
      if (vlr::api::parse_whole(v, vlr::api::whole_range(8, true), "LONG", n)) {
        integers_ = false;
        return;
      }
      low_ = std::min<long long>(low_, n);
      high_ = std::max<long long>(high_, n);
    }
  }

  bool any_value_ = false, any_empty_ = false, distinct_ = true, leading_zero_ = false;
  bool dates_ = true, times_ = true, numbers_ = true, integers_ = true, decimals_ok_ = true;
  // The bounds start crossed, so the first value sets both.
  long long low_ = std::numeric_limits<long long>::max(), high_ = std::numeric_limits<long long>::min();
  std::size_t whole_digits_ = 0, places_ = 0, widest_ = 0;
  std::set<std::string> seen_;
};

// An array element's heading, NAME[i]: its name and i; false for others.
bool array_element(const std::string& heading, std::string& name, std::size_t& index) {
  // The shortest form is A[1]. The last opening bracket decides, so A[1][2] is element 2 of A[1].
  if (heading.size() < 4 || heading.back() != ']') return false;
  const std::size_t open = heading.rfind('[');
  if (open == std::string::npos || open == 0 || open + 2 > heading.size() - 1) return false;
  index = 0;
  for (std::size_t i = open + 1; i + 1 < heading.size(); ++i) {
    if (!is_digit(heading[i])) return false;
    index = index * 10 + static_cast<std::size_t>(heading[i] - '0');
  }
  name = heading.substr(0, open);
  return index > 0;
}

std::string at_line(const std::string& source, std::uint64_t line) {
  return source + " line " + std::to_string(line);
}

}  // namespace

GuessedTable guess_fields(CsvReader& reader, const std::string& source, Unmappable unmappable) {
  GuessedTable table;
  std::vector<std::string> headings, values;
  CsvReader::Status status = reader.next(headings);
  if (status != CsvReader::Status::kRow) {
    table.problem = at_line(source, reader.line() == 0 ? 1 : reader.line()) + ": " +
                    (status == CsvReader::Status::kEnd ? std::string("no header line") : reader.problem());
    return table;
  }
  const std::size_t skipped = !headings.empty() && headings[0] == kRecordColumn ? 1 : 0;
  // Columns become fields; a run NAME[1], NAME[2], ... one array field.
  std::vector<std::size_t> field_of(headings.size(), 0);
  std::vector<std::string> names;
  std::vector<std::int32_t> elements;
  std::map<std::string, std::size_t> taken;
  for (std::size_t c = skipped; c < headings.size(); ++c) {
    std::string name;
    std::size_t index = 0;
    // An element joins only the field right before it, and only as the next in number: A[1], A[2]
    // make one field of 2 elements, but after A[1] a heading A[3] becomes a field of that full
    // name.
    if (array_element(headings[c], name, index) && index > 1 && !names.empty() && names.back() == name &&
        static_cast<std::size_t>(elements.back()) + 1 == index) {
      ++elements.back();
      field_of[c] = names.size() - 1;
      continue;
    }
    if (!(array_element(headings[c], name, index) && index == 1)) name = headings[c];
    if (name.empty()) {
      table.problem = at_line(source, 1) + ": column " + std::to_string(c + 1) + " has no name";
      return table;
    }
    // Names are compared after a [1] is cut off, so A and A[1] clash.
    if (!taken.emplace(name, names.size()).second) {
      table.problem = at_line(source, 1) + ": two columns are named " + name;
      return table;
    }
    field_of[c] = names.size();
    names.push_back(name);
    elements.push_back(1);
  }
  std::vector<Evidence> evidence(names.size());
  const TextCodec codec(Encoding::kUtf8, false, unmappable);
  std::map<std::string, std::string> lacking;  // each character the table lacks, and where it first lies
  while ((status = reader.next(values)) == CsvReader::Status::kRow) {
    // In a one-column file an empty value must therefore be written as "" to count as a row.
    if (reader.blank()) continue;
    if (values.size() != headings.size()) {
      table.problem = at_line(source, reader.line()) + ": " + std::to_string(values.size()) +
                      " values where the header names " + std::to_string(headings.size());
      return table;
    }
    for (std::size_t c = skipped; c < values.size(); ++c) {
      Converted text = codec.in(values[c]);
      const std::string where = "line " + std::to_string(reader.line()) + ", column " + headings[c] +
                                ", character " + std::to_string(text.unmappable_at);
      // Reading goes on to gather further characters. emplace leaves a known character's entry as
      // it is, so its first place stands.
      if (!text.unmappable.empty() && unmappable == Unmappable::kError) {
        if (lacking.size() < kLackingListed) lacking.emplace(text.unmappable, where);
        continue;
      }
      if (!text.problem.empty()) {
        table.problem = at_line(source, reader.line()) + ", column " + headings[c] + ": " + text.problem;
        return table;
      }
      // Must run before the sum grows, or the first place would not be recorded.
      if (text.replaced > 0 && table.replaced == 0) table.first_replaced = text.unmappable + " at " + where;
      table.replaced += text.replaced;
      // The elements of an array share one Evidence, so the type found holds them all.
      evidence[field_of[c]].see(values[c], text.text);
    }
    ++table.rows;
  }
  if (status == CsvReader::Status::kError) {
    table.problem = at_line(source, reader.line()) + ": " + reader.problem();
    return table;
  }
  if (!lacking.empty()) {
    table.problem = source + ": characters not in a table's character set (Windows-1252):";
    for (const auto& [character, where] : lacking) table.problem += "\n  " + character + ", first at " + where;
    // A full list cannot tell exactly ten characters from more, hence the "perhaps".
    if (lacking.size() == kLackingListed) table.problem += "\n  and perhaps more";
    table.problem += std::string("\n") + kUnmappableHint;
    return table;
  }
  for (std::size_t f = 0; f < names.size(); ++f) {
    // Checked before field(), which cuts the width to the limit. Earlier columns may already be in
    // table.fields here, so a caller must look at problem first.
    if (evidence[f].too_wide()) {
      table.problem = "column " + names[f] + " holds a value longer than a memo's 64000 characters";
      return table;
    }
    GuessedField field = evidence[f].field(names[f]);
    field.elements = elements[f];
    if (field.memo && field.elements > 1) field.memo = false;  // an array of wide text stays a field
    table.fields.push_back(field);
  }
  return table;
}

}  // namespace vlrtool
