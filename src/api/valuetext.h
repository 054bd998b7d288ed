// The one text form of every stored value, by its field's type code: what
// the library's records, the tool (dump, import, export, create --from,
// sql), the SQLite module and the Python module all accept and print.
// Whole numbers, floats and decimals as numbertext.h says, dates and times
// as datetimetext.h says, a boolean as true or false, text without its
// padding. Text of the text types is in the table's characters
// (Windows-1252); each user converts it to and from its own. A stored value
// the text form cannot say (a type without one, a decimal whose half bytes
// are no digits) reads as 0x and its bytes in hex, and no text writes it.
// value_texts.tsv beside this file is the table of texts and stored values
// that the tests of every user read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "api/valueproblem.h"

namespace vlr::api {

// One stored value: its type code, the bytes of one element, and a
// decimal's places.
struct ValueShape {
  std::uint8_t type = 0;
  std::int32_t size = 0;
  std::uint8_t decimals = 0;
};

// A value's text, and what it stands for, for writers that set numbers
// apart (JSON).
struct ValueText {
  enum Kind : std::uint8_t {
    kNumber,   // a number as JSON writes it
    kText,     // characters of the table
    kSpecial,  // a number JSON cannot write (Infinity, -Infinity, NaN, a stored number that is no date), bytes in hex
    kNothing,  // no date or no time: the empty text
    kBoolean,  // true or false
  };
  Kind kind = kNumber;
  std::string text;
};

ValueText value_text(const ValueShape& shape, const std::uint8_t* at);

// The characters of a STRING, CSTRING, PSTRING or GROUP, as value_text
// gives them, without a copy.
std::string_view text_view(const ValueShape& shape, const std::uint8_t* at);

// Writes text as the value at `at` (all shape.size bytes), or answers why
// not and leaves the bytes as they were.
ValueProblem put_value_text(const ValueShape& shape, std::string_view text, std::uint8_t* at);

// The integer types and the memo and BLOB references: whole numbers in
// their text form. Signed: SHORT and LONG (and BOOL, stored as a number).
bool is_whole_number(std::uint8_t type);
bool is_signed(std::uint8_t type);
// Whether a value of the type is written from text: every type the driver
// stores at its own offset, and the boolean and reference overlays.
bool has_text_form(std::uint8_t type);
// The type as a message names it: "SHORT", "DECIMAL(7,2)", "LONG of 3 bytes".
std::string shape_name(const ValueShape& shape);
// "0x" and the bytes in hex.
std::string hex_text(const std::uint8_t* at, std::int32_t size);

}  // namespace vlr::api
