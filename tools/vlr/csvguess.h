// The fields a CSV file suggests, for vlr create --from: one field per
// column (the elements NAME[1], NAME[2], ... of a dump's array as one array
// field), each given the narrowest type that holds every value seen: a
// date or time when every value is one (empty values are no date or time),
// a long, unsigned long or packed decimal for whole numbers, a packed
// decimal with its places for numbers with a point, a double for numbers
// with an exponent, and text otherwise, as wide as its widest value; text
// wider than 255 characters becomes a memo. A number with a leading zero
// (a code, not a quantity) and a numeric column with an empty value are
// text. A first column named "record" (a dump's record numbers) is left out.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "characters.h"
#include "csv.h"

namespace vlrtool {

struct GuessedField {
  std::string name;  // UTF-8
  std::uint8_t type = 0;
  std::int32_t element_size = 0;
  std::uint8_t decimals = 0;
  std::int32_t elements = 1;
  bool memo = false;        // a text memo of element_size characters rather than a field
  bool distinct = true;     // no two rows share a value
  std::string note;         // why a column that looks numeric is text
};

struct GuessedTable {
  std::vector<GuessedField> fields;  // fields and memos in the CSV's order
  std::uint64_t rows = 0;
  std::string problem;  // why the CSV cannot give a table: the line and column
  // With Unmappable::kReplace: the characters a table lacks, which become
  // "?", and where the first lies.
  std::uint64_t replaced = 0;
  std::string first_replaced;
};

// Characters a table lacks are refused unless unmappable says to replace
// them; refused, each different one is named with where it first lies.
GuessedTable guess_fields(CsvReader& reader, const std::string& source,
                          Unmappable unmappable = Unmappable::kError);

}  // namespace vlrtool
