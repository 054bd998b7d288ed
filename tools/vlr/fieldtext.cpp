#include "fieldtext.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "api/valuetext.h"
#include "fieldcodes.h"
#include "vellanor/schema.h"

namespace vlrtool {
namespace {

template <typename T>
T load(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
void store(std::uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

constexpr std::uint8_t kDecimalNegative = 0x0F;
constexpr std::size_t kLongestPString = 255;

struct IntegerRange {
  long long low;
  long long high;
};

IntegerRange range_of(std::uint8_t type) {
  switch (type) {
    case field_code::kByte: return {0, 255};
    case field_code::kShort: return {-32768, 32767};
    case field_code::kUnsignedShort: return {0, 65535};
    case field_code::kLong: return {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()};
    default: return {0, std::numeric_limits<std::uint32_t>::max()};
  }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

template <typename T>
std::string shortest(T value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

FieldValue floating_value(double value, std::string text) {
  return {std::isfinite(value) ? FieldValue::kNumber : FieldValue::kSpecial, std::move(text)};
}

std::string decimal_text(std::int32_t size, std::uint8_t decimals, const std::uint8_t* p) {
  std::string digits;
  for (std::int32_t i = 0; i < size; ++i) {
    if (i > 0) digits += static_cast<char>('0' + (p[i] >> 4));
    digits += static_cast<char>('0' + (p[i] & 0x0F));
  }
  const bool negative = (p[0] >> 4) != 0;
  const std::size_t point = digits.size() > decimals ? digits.size() - decimals : 0;
  std::size_t start = 0;
  while (start + 1 < point && digits[start] == '0') ++start;
  std::string out;
  if (negative) out.push_back('-');
  if (point == 0) out.push_back('0');
  out.append(digits, start, point - start);
  if (decimals > 0) {
    out.push_back('.');
    if (digits.size() < decimals) out.append(decimals - digits.size(), '0');
    out.append(digits, point, std::string::npos);
  }
  return out;
}

std::string parse_integer(std::uint8_t type, std::string_view text, long long& value) {
  const IntegerRange range = range_of(type);
  // Spelt only for a refusal.
  const auto expected = [&] {
    return std::string("a whole number from ") + std::to_string(range.low) + " to " + std::to_string(range.high) +
           " is needed for a " + type_name(type);
  };
  if (text.empty() || (text.front() == '-' && text.size() == 1)) return "not a number: " + expected();
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (end != text.data() + text.size()) return "not a whole number: " + expected();
  if (error == std::errc::result_out_of_range || value < range.low || value > range.high) {
    return "out of range: " + expected();
  }
  return {};
}

bool is_special(std::string_view text, double& value) {
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && body.front() == '-') {
    negative = true;
    body.remove_prefix(1);
  }
  auto same = [&](const char* word) {
    return body.size() == std::strlen(word) && strncasecmp(body.data(), word, body.size()) == 0;
  };
  if (same("infinity") || same("inf")) {
    value = negative ? -HUGE_VAL : HUGE_VAL;
    return true;
  }
  if (same("nan")) {
    value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  return false;
}

// A decimal number: sign, digits with at most one point, an exponent.
bool is_decimal_number(std::string_view text, bool& nonzero) {
  std::size_t at = 0, digits = 0;
  nonzero = false;
  if (at < text.size() && text[at] == '-') ++at;
  for (; at < text.size() && is_digit(text[at]); ++at, ++digits) nonzero |= text[at] != '0';
  if (at < text.size() && text[at] == '.') {
    for (++at; at < text.size() && is_digit(text[at]); ++at, ++digits) nonzero |= text[at] != '0';
  }
  if (digits == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    std::size_t exponent = 0;
    for (; at < text.size() && is_digit(text[at]); ++at) ++exponent;
    if (exponent == 0) return false;
  }
  return at == text.size();
}

template <typename T>
std::string parse_floating(std::uint8_t type, std::string_view text, T& value) {
  double special = 0;
  if (is_special(text, special)) {
    value = static_cast<T>(special);
    return {};
  }
  bool nonzero = false;
  if (!is_decimal_number(text, nonzero)) return std::string("not a number for a ") + type_name(type);
  const std::string terminated(text);
  errno = 0;
  value = sizeof(T) == sizeof(float) ? static_cast<T>(std::strtof(terminated.c_str(), nullptr))
                                     : static_cast<T>(std::strtod(terminated.c_str(), nullptr));
  // Overflow gives infinity, underflow below the smallest subnormal gives 0.
  if (std::isinf(value) || (value == 0 && nonzero)) {
    char limits[96];
    std::snprintf(limits, sizeof limits, " (magnitudes from %s to %s)",
                  shortest(std::numeric_limits<T>::denorm_min()).c_str(),
                  shortest(std::numeric_limits<T>::max()).c_str());
    return std::string("out of range for a ") + type_name(type) + limits;
  }
  return {};
}

// A decimal's text into its packed nibbles: the sign, then the digits
// right-aligned with the given places. Nothing is allocated unless the text
// is refused; a refusal names the column's shape.
std::string parse_decimal(const FieldColumn& column, std::string_view text, std::uint8_t* p) {
  const std::size_t room = static_cast<std::size_t>(column.element_size) * 2 - 1;
  const auto shape = [&] { return "DECIMAL(" + std::to_string(room) + "," + std::to_string(column.decimals) + ")"; };
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view part = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  const auto all_digits = [](std::string_view digits) {
    return std::all_of(digits.begin(), digits.end(), is_digit);
  };
  if (!all_digits(whole) || !all_digits(part) || (whole.empty() && part.empty())) {
    return "not a number for a " + shape();
  }
  // Places past the column's are refused unless they are zeros.
  const std::string_view places = part.substr(0, std::min<std::size_t>(part.size(), column.decimals));
  if (part.find_first_not_of('0', places.size()) != std::string_view::npos) {
    return "more than " + std::to_string(column.decimals) + " decimal places for a " + shape();
  }
  // The digits without the whole part's leading zeros, the places padded
  // with zeros to the column's count.
  const std::size_t lead = std::min(whole.find_first_not_of('0'), whole.size());
  const std::size_t given = whole.size() - lead + column.decimals;
  std::size_t significant = given;
  if (lead == whole.size()) {
    // No whole part: the leading zeros of the places do not count either.
    const std::size_t zeros = std::min(places.find_first_not_of('0'), places.size());
    significant = places.size() == zeros ? 0 : column.decimals - zeros;
  }
  if (significant > room) return "out of range: more digits than a " + shape() + " holds";
  const auto nibble = [&](std::size_t at) -> std::uint8_t {
    // The nibble at `at` of room + 1: the sign first, the digits last.
    if (at == 0) return negative ? kDecimalNegative : 0;
    const std::size_t from_end = room - at;  // 0 for the last place
    if (from_end >= given) return 0;
    const std::size_t digit = given - 1 - from_end;  // in the whole part, then the places
    const std::size_t whole_digits = whole.size() - lead;
    if (digit < whole_digits) return static_cast<std::uint8_t>(whole[lead + digit] - '0');
    const std::size_t place = digit - whole_digits;
    return place < places.size() ? static_cast<std::uint8_t>(places[place] - '0') : 0;
  };
  for (std::size_t i = 0; i < static_cast<std::size_t>(column.element_size); ++i) {
    p[i] = static_cast<std::uint8_t>(nibble(2 * i) << 4 | nibble(2 * i + 1));
  }
  return {};
}

std::string too_long(std::size_t most, const char* type) {
  return "longer than the " + std::to_string(most) + " characters a " + type + " of this size holds";
}

std::string hex_of(const std::uint8_t* p, std::int32_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex = "0x";
  for (std::int32_t i = 0; i < size; ++i) {
    hex += kDigits[p[i] >> 4];
    hex += kDigits[p[i] & 15];
  }
  return hex;
}

}  // namespace

std::string type_name(std::uint8_t type) { return vlr::type_name(static_cast<vlr::FieldType>(type)); }

bool is_whole_number(std::uint8_t type) {
  switch (type) {
    case field_code::kByte:
    case field_code::kShort:
    case field_code::kUnsignedShort:
    case field_code::kLong:
    case field_code::kUnsignedLong:
    case field_code::kMemoReference:
    case field_code::kBlobReference: return true;
    default: return false;
  }
}

bool writable_type(std::uint8_t type) {
  return (type >= field_code::kByte && type <= field_code::kDecimal) ||
         (type >= field_code::kString && type <= field_code::kMemoReference) ||
         type == field_code::kBlobReference || type == field_code::kBoolean;
}

FieldValue field_value(const FieldColumn& column, std::size_t value, const std::uint8_t* record) {
  const std::uint8_t* p = record + column.offsets[value];
  const auto size = static_cast<std::size_t>(column.element_size);
  switch (column.type) {
    case field_code::kByte: return {FieldValue::kNumber, std::to_string(p[0])};
    case field_code::kShort: return {FieldValue::kNumber, std::to_string(load<std::int16_t>(p))};
    case field_code::kUnsignedShort: return {FieldValue::kNumber, std::to_string(load<std::uint16_t>(p))};
    case field_code::kLong: return {FieldValue::kNumber, std::to_string(load<std::int32_t>(p))};
    case field_code::kUnsignedLong:
    case field_code::kMemoReference:
    case field_code::kBlobReference: return {FieldValue::kNumber, std::to_string(load<std::uint32_t>(p))};
    case field_code::kBoolean: return {FieldValue::kBoolean, load<std::uint32_t>(p) != 0 ? "true" : "false"};
    case field_code::kDate:
    case field_code::kTime: {
      const auto number = load<std::uint32_t>(p);
      std::optional<std::string> text = column.type == field_code::kDate ? vlr::api::date_text(number) : vlr::api::time_text(number);
      if (!text) return {FieldValue::kSpecial, std::to_string(number)};
      return {text->empty() ? FieldValue::kNothing : FieldValue::kText, *text};
    }
    case field_code::kFloat: {
      const auto v = load<float>(p);
      return floating_value(v, shortest(v));
    }
    case field_code::kDouble: {
      const auto v = load<double>(p);
      return floating_value(v, shortest(v));
    }
    case field_code::kDecimal:
      return {FieldValue::kNumber, decimal_text(column.element_size, column.decimals, p)};
    case field_code::kString: {
      std::size_t n = size;
      while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\0')) --n;
      return {FieldValue::kText, std::string(reinterpret_cast<const char*>(p), n)};
    }
    case field_code::kCString:
      return {FieldValue::kText, std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), size))};
    case field_code::kPString: {
      const std::size_t n = size == 0 ? 0 : std::min<std::size_t>(p[0], size - 1);
      return {FieldValue::kText, std::string(reinterpret_cast<const char*>(p + 1), n)};
    }
    default: return {FieldValue::kText, hex_of(p, column.element_size)};
  }
}

std::string put_field_value(const FieldColumn& column, std::size_t value, std::string_view text,
                            std::uint8_t* record) {
  std::uint8_t* p = record + column.offsets[value];
  const auto size = static_cast<std::size_t>(column.element_size);
  if (is_whole_number(column.type)) {
    long long number = 0;
    std::string problem = parse_integer(column.type, text, number);
    if (!problem.empty()) return problem;
    if (size == 1) store(p, static_cast<std::uint8_t>(number));
    if (size == 2) store(p, static_cast<std::uint16_t>(number));
    if (size == 4) store(p, static_cast<std::uint32_t>(number));
    return {};
  }
  switch (column.type) {
    case field_code::kBoolean: {
      const std::string_view word = text;
      const bool yes = word == "true" || word == "1";
      if (!yes && word != "false" && word != "0") return "not a boolean (true or false)";
      store(p, static_cast<std::uint32_t>(yes ? 1 : 0));
      return {};
    }
    case field_code::kDate:
    case field_code::kTime: {
      std::optional<std::uint32_t> parsed = column.type == field_code::kDate ? vlr::api::parse_date(text) : vlr::api::parse_time(text);
      if (!parsed) {
        return column.type == field_code::kDate ? "not a date (YYYY-MM-DD, years 0001 to 9999)"
                                               : "not a time (hh:mm:ss.cc, 00:00 to 23:59:59.99)";
      }
      store(p, *parsed);
      return {};
    }
    case field_code::kFloat: {
      float v = 0;
      std::string problem = parse_floating(column.type, text, v);
      if (problem.empty()) store(p, v);
      return problem;
    }
    case field_code::kDouble: {
      double v = 0;
      std::string problem = parse_floating(column.type, text, v);
      if (problem.empty()) store(p, v);
      return problem;
    }
    case field_code::kDecimal: return parse_decimal(column, text, p);
    case field_code::kString:
      if (text.size() > size) return too_long(size, "STRING");
      std::memset(p, ' ', size);
      std::memcpy(p, text.data(), text.size());
      return {};
    case field_code::kCString:
      if (size == 0 || text.size() > size - 1) return too_long(size == 0 ? 0 : size - 1, "CSTRING");
      if (text.find('\0') != std::string_view::npos) return "a CSTRING cannot hold the character U+0000";
      std::memset(p, 0, size);
      std::memcpy(p, text.data(), text.size());
      return {};
    case field_code::kPString: {
      const std::size_t most = size == 0 ? 0 : std::min(size - 1, kLongestPString);
      if (text.size() > most) return too_long(most, "PSTRING");
      std::memset(p, 0, size);
      p[0] = static_cast<std::uint8_t>(text.size());
      std::memcpy(p + 1, text.data(), text.size());
      return {};
    }
    default: return "a " + type_name(column.type) + " cannot be written";
  }
}

namespace {
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    std::uint32_t n = static_cast<std::uint8_t>(bytes[i]) << 16 | static_cast<std::uint8_t>(bytes[i + 1]) << 8 |
                      static_cast<std::uint8_t>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kBase64[(n >> s) & 63];
  }
  const std::size_t left = bytes.size() - i;
  if (left > 0) {
    std::uint32_t n = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (left == 2) n |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    out += kBase64[(n >> 18) & 63];
    out += kBase64[(n >> 12) & 63];
    out += left == 2 ? kBase64[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

bool base64_decode(std::string_view text, std::string& bytes) {
  bytes.clear();
  std::uint32_t n = 0;
  int bits = 0;
  std::size_t padding = 0;
  for (char c : text) {
    if (c == '=') {
      ++padding;
      continue;
    }
    const char* at = c == '\0' ? nullptr : std::strchr(kBase64, c);
    if (at == nullptr || padding > 0) return false;
    n = n << 6 | static_cast<std::uint32_t>(at - kBase64);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((n >> bits) & 0xFF);
    }
  }
  return padding <= 2 && (text.size() % 4 == 0 || padding == 0) && bits < 6;
}

}  // namespace vlrtool
