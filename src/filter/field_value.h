// The value an expression reads from a field of the record: every host type
// that has one is either a number or a text. Numbers are read as the host
// stores them (dates as yyyymmdd, times as hundredths of a second plus 1,
// booleans as 0 or not); texts lose their trailing spaces, which never count.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filter/field_reference.h"

namespace filter {

enum class ValueType : std::uint8_t { kNone, kNumber, kText, kCondition };

// What a field of the type gives, kNone for memo and BLOB references and
// unknown types.
ValueType value_type_of(std::uint8_t type);

// The bytes a field of the type reads: the type's own size for numbers, the
// element size for packed decimals, texts and groups. -1 when the element
// size is too small for the type.
std::int32_t bytes_read(std::uint8_t type, std::int32_t element_size);

struct TextSpan {
  const std::uint8_t* bytes;
  std::size_t length;
};

// A text without its trailing spaces.
TextSpan trimmed(TextSpan text);

// The field's value. The reference is bounds-checked against its record
// length before any byte is read; one that fails reads as 0 or as an empty
// text.
double field_number(const Ufo& field);
TextSpan field_text(const Ufo& field);

}  // namespace filter
