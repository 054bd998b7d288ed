/*
 * Reads numbers out of property texts, either the signed one at the start or all digits run
 * together, and holds them at a bound instead of letting them wrap.
 */
#include "props/propertytext.h"

#include <limits>

namespace vlr::props {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// value * 10 + digit, held at max once it would pass it.
std::uint64_t shifted_in(std::uint64_t value, char digit, std::uint64_t max) {
  const auto d = static_cast<std::uint64_t>(digit - '0');
  // The test comes before the multiplication, so nothing wraps. With the signed 64-bit maximum,
  // 922337203685477580 still takes a 7, while an 8 gives the maximum.
  return value > (max - d) / 10 ? max : value * 10 + d;
}

}  // namespace

std::int64_t leading_decimal(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::uint64_t magnitude = 0;
  for (; at < text.size() && is_digit(text[at]); ++at) magnitude = shifted_in(magnitude, text[at], kMax);
  const auto value = static_cast<std::int64_t>(magnitude);
  // The magnitude never passes the positive maximum, so turning the sign cannot overflow.
  return negative ? -value : value;
}

std::uint64_t digits_of(std::string_view text) {
  std::uint64_t value = 0;
  for (char c : text) {
    if (is_digit(c)) value = shifted_in(value, c, std::numeric_limits<std::uint64_t>::max());
  }
  return value;
}

}  // namespace vlr::props
