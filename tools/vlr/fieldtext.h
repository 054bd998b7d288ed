// One value of a record as text, and text back into a record, by the
// column's host type: integers in decimal within their type's range,
// floating point in the shortest form that reads back exactly (Infinity,
// -Infinity and NaN spelled out), packed decimals with their places, dates
// and times in ISO 8601 (the library's api/valuetext.h), text without its padding. Text here
// is in the table's characters; characters.h converts it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tableshape.h"

namespace vlrtool {

struct FieldValue {
  enum Kind {
    kNumber,   // a JSON number as it stands
    kText,     // characters of the table
    kSpecial,  // a number JSON cannot write: Infinity, -Infinity, NaN; a stored number that is no date
    kNothing,  // no date or no time: empty in CSV, null in JSON
    kBoolean,  // true or false
  };
  Kind kind = kNumber;
  std::string text;
};

FieldValue field_value(const FieldColumn& column, std::size_t value, const std::uint8_t* record);

// Writes text as value `value` of the column; answers what is wrong with it
// ("out of range for a SHORT (-32768 to 32767)"), or an empty text.
std::string put_field_value(const FieldColumn& column, std::size_t value, std::string_view text,
                            std::uint8_t* record);

// Whether values of the type are whole numbers: the integers and the memo
// and BLOB references.
bool is_whole_number(std::uint8_t type);

// Whether the column's type can be written from text (every type the
// driver stores at its own offset, and the boolean and reference overlays).
bool writable_type(std::uint8_t type);

// The host type's name as the schema shows it: "SHORT", "DECIMAL", "STRING".
std::string type_name(std::uint8_t type);

std::string base64_encode(std::string_view bytes);
bool base64_decode(std::string_view text, std::string& bytes);

}  // namespace vlrtool
