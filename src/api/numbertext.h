// The one text form of stored numbers: whole numbers of every width and
// signedness, IEEE floats and doubles, and packed decimals with their
// places. Text is what a dump writes: an optional "-", then digits; a point
// and places for a decimal; for a float or double also an exponent, or
// Infinity, -Infinity or NaN. A value the field cannot hold exactly is
// refused, never rounded or cut: a whole number out of range, a decimal
// with more places or digits than the field's, a float or double that
// would become infinite or 0. (A float or double takes the nearest value
// its type has, as every binary number does.) valuetext.h dispatches on a
// field's type to these.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/valueproblem.h"

namespace vlr::api {

// The whole numbers a stored field of `size` bytes holds, signed or not:
// its bytes' two's complement range, at most a program's 64 bits.
struct WholeRange {
  std::int64_t low;
  std::int64_t high;
};
WholeRange whole_range(std::int32_t size, bool with_sign);

// The stored little-endian number; nothing when the field is empty, or
// wider than 8 bytes and its further bytes are not the number's sign.
std::optional<std::int64_t> load_whole(const std::uint8_t* at, std::int32_t size, bool with_sign);
// Writes value over all `size` bytes, its sign carried into bytes beyond 8.
void store_whole(std::uint8_t* at, std::int32_t size, std::int64_t value);

// Whether value lies in range; the message says the range.
ValueProblem check_whole(std::int64_t value, const WholeRange& range, const std::string& what);

// "-12", "0", "4294967295": nothing else, no "+", blank or point.
// `what` names the field's type in the message ("a SHORT").
ValueProblem parse_whole(std::string_view text, const WholeRange& range, const std::string& what,
                         std::int64_t& value);

// The shortest text that reads back to the same float or double;
// "Infinity", "-Infinity", "NaN".
std::string real_text(double value);
std::string real_text(float value);
ValueProblem parse_real(std::string_view text, const std::string& what, double& value);
ValueProblem parse_real(std::string_view text, const std::string& what, float& value);
// A double as a float, refused when it would become infinite or 0.
ValueProblem narrow_real(double value, const std::string& what, float& narrowed);

// A packed decimal: the first half byte is the sign (0 positive, any other
// negative, written 0xF), then 2 * size - 1 digits, the last `decimals` of
// them after the point. "-12345.67" with all its places, "0.50" for 0.5;
// nothing when a half byte is no digit.
std::optional<std::string> decimal_text(const std::uint8_t* at, std::int32_t size, int decimals);
// Trailing zeros beyond the field's places are taken; any other place
// more is refused. "-0" keeps its sign, as the bytes do.
ValueProblem put_decimal(std::string_view text, std::int32_t size, int decimals, std::uint8_t* at);
// "DECIMAL(7,2)": the digits and places of a field of `size` bytes.
std::string decimal_name(std::int32_t size, int decimals);

}  // namespace vlr::api
