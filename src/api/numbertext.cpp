/*
 * Converts numbers between the bytes of a stored field and one text form. Parsing checks the
 * grammar first and the range after it, and a refusal comes back as a ValueProblem, an empty one
 * meaning success; reading bytes that hold no number gives nullopt instead. Whole numbers travel
 * as std::int64_t, with a WholeRange worked out from the field's width deciding what fits, while
 * decimals are moved digit by digit as text and so lose nothing to binary arithmetic. No state is
 * kept between calls.
 */
#include "api/numbertext.h"

#include <strings.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace vlr::api {
namespace {

constexpr std::int32_t kWholeBytes = 8;         // a program's whole number
constexpr std::uint8_t kDecimalNegative = 0xF;  // the sign half written for "-"

// Unlike std::isdigit, this takes a negative char and does not depend on the locale.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits with at most one point, an optional "-" before them and, for a
// float or double, an exponent after; at least one digit.
bool is_number_text(std::string_view text, bool exponent_allowed) {
  // Digits are counted on both sides of the point together, so "5." and ".5" pass while "", "-"
  // and "." do not.
  std::size_t at = 0, digits = 0;
  if (at < text.size() && text[at] == '-') ++at;
  for (; at < text.size() && is_digit(text[at]); ++at) ++digits;
  if (at < text.size() && text[at] == '.') {
    for (++at; at < text.size() && is_digit(text[at]); ++at) ++digits;
  }
  if (digits == 0) return false;
  if (exponent_allowed && at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    // An exponent needs a digit of its own: "1e" and "1e+" are refused.
    std::size_t exponent = 0;
    for (; at < text.size() && is_digit(text[at]); ++at) ++exponent;
    if (exponent == 0) return false;
  }
  // Whatever is left over, such as a blank or a second point, makes the text no number.
  return at == text.size();
}

// Infinity, Inf or NaN in any case, with an optional "-".
template <typename T>
bool special_real(std::string_view text, T& value) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  auto is = [&](const char* word) {
    // The lengths are compared first: a string_view has no terminator to stop strncasecmp, and a
    // mere beginning such as "infin" must not match.
    return text.size() == std::strlen(word) && strncasecmp(text.data(), word, text.size()) == 0;
  };
  if (is("infinity") || is("inf")) {
    value = negative ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
    return true;
  }
  if (is("nan")) {
    // The sign of "-nan" is accepted but dropped.
    value = std::numeric_limits<T>::quiet_NaN();
    return true;
  }
  return false;
}

template <typename T>
std::string shortest(T value) {
  // NaN and the infinities are spelt here because to_chars would write them in its own lower-case
  // form.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  // The shortest form of a double takes at most 24 characters, so the buffer cannot run out and
  // the error code is not looked at.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

template <typename T>
ValueProblem real_out_of_range(const std::string& what) {
  // denorm_min, not min, is the lower end, since subnormal values are accepted too.
  return ValueProblem::of(ValueProblem::kOutOfRange, "out of range for a " + what + " (magnitudes from " +
                                                         shortest(std::numeric_limits<T>::denorm_min()) + " to " +
                                                         shortest(std::numeric_limits<T>::max()) + ")");
}

template <typename T>
ValueProblem parse_real_of(std::string_view text, const std::string& what, T& value) {
  // The special words go first, as the digit grammar would refuse them. The grammar then goes
  // before from_chars, which by itself would also take forms such as "nan(1)".
  if (special_real(text, value)) return {};
  if (!is_number_text(text, true)) return ValueProblem::of(ValueProblem::kMalformed, "not a number for a " + what);
  // from_chars reads the same in every locale; it answers out of range
  // where the value would become infinite, or 0 though a digit is not.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc::result_out_of_range) return real_out_of_range<T>(what);
  if (error != std::errc() || end != text.data() + text.size()) {
    return ValueProblem::of(ValueProblem::kMalformed, "not a number for a " + what);
  }
  return {};
}

ValueProblem whole_problem(ValueProblem::Kind kind, const char* why, const WholeRange& range,
                           const std::string& what) {
  return ValueProblem::of(kind, std::string(why) + ": a whole number from " + std::to_string(range.low) + " to " +
                                    std::to_string(range.high) + " is needed for a " + what);
}

}  // namespace

WholeRange whole_range(std::int32_t size, bool with_sign) {
  // Widths beyond 8 bytes count as 8. Two signed bytes give -32768 to 32767, one unsigned byte
  // gives 0 to 255.
  const int bits = static_cast<int>(std::min(size, kWholeBytes)) * 8;
  if (bits <= 0) return {0, 0};
  if (with_sign) {
    // The full width is a case of its own because negating 1 << 63 would overflow.
    if (bits == 64) return {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};
    return {-(std::int64_t{1} << (bits - 1)), (std::int64_t{1} << (bits - 1)) - 1};
  }
  // Eight unsigned bytes stop at the largest std::int64_t, since that is the type the values
  // travel in.
  if (bits >= 63) return {0, std::numeric_limits<std::int64_t>::max()};
  return {0, (std::int64_t{1} << bits) - 1};
}

std::optional<std::int64_t> load_whole(const std::uint8_t* at, std::int32_t size, bool with_sign) {
  if (size <= 0) return std::nullopt;
  const std::int32_t low = std::min(size, kWholeBytes);
  std::uint64_t raw = 0;
  // Built from the highest byte down: the stored bytes 34 12 become 0x1234.
  for (std::int32_t i = low - 1; i >= 0; --i) raw = (raw << 8) | at[i];
  const bool negative = with_sign && (raw >> (low * 8 - 1)) != 0;
  // Carries the sign into the unused high bits, so that the single byte FE becomes -2. With all 8
  // bytes in use there is nothing to fill, and a shift by 64 would be undefined.
  if (negative && low < kWholeBytes) raw |= ~std::uint64_t{0} << (low * 8);
  if (!with_sign && low == kWholeBytes && (raw >> 63) != 0) return std::nullopt;  // beyond 64 signed bits
  // In a wider field the further bytes may only repeat the sign; anything else means the number
  // needs more than 64 bits.
  for (std::int32_t i = low; i < size; ++i) {
    if (at[i] != (negative ? 0xFF : 0x00)) return std::nullopt;
  }
  return static_cast<std::int64_t>(raw);
}

void store_whole(std::uint8_t* at, std::int32_t size, std::int64_t value) {
  auto raw = static_cast<std::uint64_t>(value);
  const std::uint8_t sign = value < 0 ? 0xFF : 0x00;
  // A field narrower than 8 bytes gets the low bytes only, without a complaint, so the caller has
  // to check the range first. -2 in two bytes is FE FF.
  for (std::int32_t i = 0; i < size; ++i, raw >>= 8) at[i] = i < kWholeBytes ? static_cast<std::uint8_t>(raw) : sign;
}

ValueProblem parse_whole(std::string_view text, const WholeRange& range, const std::string& what,
                         std::int64_t& value) {
  const bool negative = !text.empty() && text.front() == '-';
  const std::string_view digits = negative ? text.substr(1) : text;
  if (digits.empty()) return whole_problem(ValueProblem::kMalformed, "not a number", range, what);
  // Kept unsigned because the magnitude of the lowest std::int64_t, 2^63, has no signed form.
  std::uint64_t magnitude = 0;
  bool overflow = false;
  for (char c : digits) {
    // The loop goes on after an overflow, so that a stray character further along still makes the
    // text malformed rather than out of range.
    if (!is_digit(c)) return whole_problem(ValueProblem::kMalformed, "not a whole number", range, what);
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Asks whether magnitude * 10 + digit would pass the maximum without computing it. After
    // 1844674407370955161 a 5 still fits, and a 6 does not.
    overflow = overflow || magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10;
    if (!overflow) magnitude = magnitude * 10 + digit;
  }
  constexpr std::uint64_t kLargestNegative = std::uint64_t{1} << 63;
  if (overflow || magnitude > (negative ? kLargestNegative : kLargestNegative - 1)) {
    return whole_problem(ValueProblem::kOutOfRange, "out of range", range, what);
  }
  // The subtraction wraps in unsigned arithmetic, which turns 2^63 into the lowest std::int64_t
  // with no signed overflow.
  value = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  // value is already set by now, so it changes even when the field's range refuses it.
  return check_whole(value, range, what);
}

ValueProblem check_whole(std::int64_t value, const WholeRange& range, const std::string& what) {
  if (value < range.low || value > range.high) return whole_problem(ValueProblem::kOutOfRange, "out of range", range, what);
  return {};
}

std::string real_text(double value) { return shortest(value); }
std::string real_text(float value) { return shortest(value); }

ValueProblem parse_real(std::string_view text, const std::string& what, double& value) {
  return parse_real_of(text, what, value);
}

ValueProblem parse_real(std::string_view text, const std::string& what, float& value) {
  return parse_real_of(text, what, value);
}

ValueProblem narrow_real(double value, const std::string& what, float& narrowed) {
  // narrowed is written before the checks and so changes on a refusal too. An infinity, a NaN or a
  // 0 that was already in value passes; 1e39 and 1e-50 are refused.
  narrowed = static_cast<float>(value);
  const bool overflow = std::isinf(narrowed) && std::isfinite(value);
  const bool underflow = narrowed == 0 && value != 0;
  if (overflow || underflow) return real_out_of_range<float>(what);
  return {};
}

std::string decimal_name(std::int32_t size, int decimals) {
  // Four bytes are eight half bytes, one of them the sign, which leaves 7 digits.
  return "DECIMAL(" + std::to_string(2 * size - 1) + "," + std::to_string(decimals) + ")";
}

std::optional<std::string> decimal_text(const std::uint8_t* at, std::int32_t size, int decimals) {
  if (size <= 0) return std::nullopt;
  const auto count = static_cast<std::size_t>(2 * size - 1);
  const auto places = static_cast<std::size_t>(std::max(decimals, 0));
  const std::size_t width = std::max(count, places + 1);  // a 0 before the point when every digit is a place
  std::string digits(width, '0');
  // Digits are filled in at the right. One byte holding 5 with 2 places has width 3, so digits
  // becomes "005" and the text "0.05".
  std::size_t d = width - count;
  for (std::int32_t i = 0; i < size; ++i) {
    const unsigned high = at[i] >> 4, low = at[i] & 0x0Fu;
    // The high half of the first byte is the sign, not a digit.
    if (i > 0) {
      if (high > 9) return std::nullopt;
      digits[d++] = static_cast<char>('0' + high);
    }
    if (low > 9) return std::nullopt;
    digits[d++] = static_cast<char>('0' + low);
  }
  const std::size_t point = width - places;
  // Leading zeros go, but one digit stays before the point: "0012345" with 2 places gives
  // "123.45".
  std::size_t first = 0;
  while (first + 1 < point && digits[first] == '0') ++first;
  std::string text;
  text.reserve(point - first + places + 2);
  if ((at[0] >> 4) != 0) text += '-';
  text.append(digits, first, point - first);
  if (places > 0) text.append(1, '.').append(digits, point, places);
  return text;
}

ValueProblem put_decimal(std::string_view text, std::int32_t size, int decimals, std::uint8_t* at) {
  // The shape's name is spelt only for a refusal.
  auto shape = [&] { return decimal_name(size, decimals); };
  if (size <= 0) return ValueProblem::of(ValueProblem::kNotWritable, "a " + shape() + " holds no number");
  if (!is_number_text(text, false)) return ValueProblem::of(ValueProblem::kMalformed, "not a number for a " + shape());
  // is_number_text has found a digit, so text is not empty here.
  const bool negative = text.front() == '-';
  if (negative) text.remove_prefix(1);
  // Without a point, find gives npos, and min makes that the end of the text.
  const std::size_t point = std::min(text.find('.'), text.size());
  std::string_view whole = text.substr(0, point);
  std::string_view places = point < text.size() ? text.substr(point + 1) : std::string_view();
  const auto room_places = static_cast<std::size_t>(std::max(decimals, 0));
  while (places.size() > room_places && places.back() == '0') places.remove_suffix(1);
  if (places.size() > room_places) {
    return ValueProblem::of(ValueProblem::kOutOfRange,
                            "more than " + std::to_string(room_places) + " decimal places for a " + shape());
  }
  while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
  const auto room = static_cast<std::size_t>(2 * size - 1);
  // The field's places are set aside even when the text has fewer: DECIMAL(7,2) takes 12345.6 but
  // not 123456. The check also keeps the subtraction below from wrapping.
  if (whole.size() + room_places > room) {
    return ValueProblem::of(ValueProblem::kOutOfRange, "out of range: more digits than a " + shape() + " holds");
  }
  // Pads to exactly room digits, with the point in its fixed place: "-12.5" for DECIMAL(7,2)
  // becomes "0001250", stored as F0 00 12 50. Nothing is written to at before this, so a refusal
  // leaves the field as it was.
  std::string digits(room - whole.size() - room_places, '0');
  digits.append(whole).append(places).append(room_places - places.size(), '0');
  at[0] = static_cast<std::uint8_t>((negative ? kDecimalNegative << 4 : 0) | (digits[0] - '0'));
  for (std::int32_t b = 1; b < size; ++b) {
    // Digit 0 shares the first byte with the sign, so byte b holds digits 2b - 1 and 2b.
    const auto d = static_cast<std::size_t>(2 * b - 1);
    at[b] = static_cast<std::uint8_t>((digits[d] - '0') << 4 | (digits[d + 1] - '0'));
  }
  return {};
}

}  // namespace vlr::api
