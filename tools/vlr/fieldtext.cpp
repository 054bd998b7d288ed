#include "fieldtext.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "host/layout.h"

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

std::string trimmed(const char* p, std::size_t n) {
  while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\0')) --n;
  return std::string(p, n);
}

std::string decimal_text(const DriverField& f, const std::uint8_t* p) {
  std::string digits;
  for (std::int32_t i = 0; i < f.size; ++i) {
    if (i > 0) digits += static_cast<char>('0' + (p[i] >> 4));
    digits += static_cast<char>('0' + (p[i] & 0x0F));
  }
  const bool negative = (p[0] >> 4) != 0;
  const std::size_t point = digits.size() > f.decimals ? digits.size() - f.decimals : 0;
  std::size_t start = 0;
  while (start + 1 < point && digits[start] == '0') ++start;
  std::string out;
  if (negative) out.push_back('-');
  if (point == 0) out.push_back('0');
  for (std::size_t i = start; i < point; ++i) out.push_back(digits[i]);
  const std::string part(digits.begin() + static_cast<std::ptrdiff_t>(point), digits.end());
  if (f.decimals > 0) {
    out.push_back('.');
    out.append(part);
  }
  return out;
}

bool parse_integer(const std::string& text, long long low, long long high, long long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtoll(text.c_str(), &end, 10);
  return errno == 0 && *end == '\0' && value >= low && value <= high;
}

bool parse_decimal(const DriverField& f, const std::string& text, std::uint8_t* p) {
  std::size_t at = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) at = 1;
  std::vector<std::uint8_t> whole, part;
  bool after_point = false;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '.' && !after_point) {
      after_point = true;
    } else if (c >= '0' && c <= '9') {
      (after_point ? part : whole).push_back(static_cast<std::uint8_t>(c - '0'));
    } else {
      return false;
    }
  }
  if ((whole.empty() && part.empty()) || part.size() > f.decimals) return false;
  part.resize(f.decimals, 0);
  std::vector<std::uint8_t> digits = whole;
  digits.insert(digits.end(), part.begin(), part.end());
  while (!digits.empty() && digits.front() == 0) digits.erase(digits.begin());
  const std::size_t room = static_cast<std::size_t>(f.size) * 2 - 1;
  if (digits.size() > room) return false;
  std::vector<std::uint8_t> nibbles(room + 1 - digits.size(), 0);
  nibbles[0] = negative ? 0x0F : 0;
  nibbles.insert(nibbles.end(), digits.begin(), digits.end());
  for (std::size_t i = 0; i < static_cast<std::size_t>(f.size); ++i) {
    p[i] = static_cast<std::uint8_t>(nibbles[2 * i] << 4 | nibbles[2 * i + 1]);
  }
  return true;
}

}  // namespace

std::string field_to_text(const DriverField& f, const std::uint8_t* record) {
  const std::uint8_t* p = record + f.offset;
  char buffer[64];
  switch (f.type) {
    case host_type::kByte: return std::to_string(p[0]);
    case host_type::kShort: return std::to_string(load<std::int16_t>(p));
    case host_type::kUnsignedShort: return std::to_string(load<std::uint16_t>(p));
    case host_type::kDate:
    case host_type::kTime:
    case host_type::kUnsignedLong: return std::to_string(load<std::uint32_t>(p));
    case host_type::kLong: return std::to_string(load<std::int32_t>(p));
    case host_type::kFloat:
      std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(load<float>(p)));
      return buffer;
    case host_type::kDouble:
      std::snprintf(buffer, sizeof buffer, "%.17g", load<double>(p));
      return buffer;
    case host_type::kDecimal: return decimal_text(f, p);
    case host_type::kString: return trimmed(reinterpret_cast<const char*>(p), static_cast<std::size_t>(f.size));
    case host_type::kCString:
      return std::string(reinterpret_cast<const char*>(p),
                         strnlen(reinterpret_cast<const char*>(p), static_cast<std::size_t>(f.size)));
    case host_type::kPString:
      return std::string(reinterpret_cast<const char*>(p + 1), std::min<std::size_t>(p[0], static_cast<std::size_t>(f.size - 1)));
    default: {
      std::string hex;
      for (std::int32_t i = 0; i < f.size; ++i) {
        std::snprintf(buffer, sizeof buffer, "%02x", p[i]);
        hex += buffer;
      }
      return hex;
    }
  }
}

bool text_to_field(const DriverField& f, const std::string& text, std::uint8_t* record) {
  std::uint8_t* p = record + f.offset;
  long long v = 0;
  switch (f.type) {
    case host_type::kByte:
      if (!parse_integer(text, 0, 255, v)) return false;
      p[0] = static_cast<std::uint8_t>(v);
      return true;
    case host_type::kShort:
      if (!parse_integer(text, -32768, 32767, v)) return false;
      store(p, static_cast<std::int16_t>(v));
      return true;
    case host_type::kUnsignedShort:
      if (!parse_integer(text, 0, 65535, v)) return false;
      store(p, static_cast<std::uint16_t>(v));
      return true;
    case host_type::kDate:
    case host_type::kTime:
    case host_type::kUnsignedLong:
      if (!parse_integer(text, 0, 4294967295LL, v)) return false;
      store(p, static_cast<std::uint32_t>(v));
      return true;
    case host_type::kLong:
      if (!parse_integer(text, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), v)) return false;
      store(p, static_cast<std::int32_t>(v));
      return true;
    case host_type::kFloat:
    case host_type::kDouble: {
      if (text.empty()) return false;
      char* end = nullptr;
      double d = std::strtod(text.c_str(), &end);
      if (*end != '\0' || !std::isfinite(d)) return false;
      if (f.type == host_type::kFloat) store(p, static_cast<float>(d)); else store(p, d);
      return true;
    }
    case host_type::kDecimal: return parse_decimal(f, text, p);
    case host_type::kString:
      if (text.size() > static_cast<std::size_t>(f.size)) return false;
      std::memset(p, ' ', static_cast<std::size_t>(f.size));
      std::memcpy(p, text.data(), text.size());
      return true;
    case host_type::kCString:
      if (text.size() >= static_cast<std::size_t>(f.size)) return false;
      std::memset(p, 0, static_cast<std::size_t>(f.size));
      std::memcpy(p, text.data(), text.size());
      return true;
    case host_type::kPString:
      if (text.size() >= static_cast<std::size_t>(f.size) || text.size() > 255) return false;
      std::memset(p, 0, static_cast<std::size_t>(f.size));
      p[0] = static_cast<std::uint8_t>(text.size());
      std::memcpy(p + 1, text.data(), text.size());
      return true;
    default:
      return false;
  }
}

namespace {
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string base64_encode(const std::string& bytes) {
  std::string out;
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

bool base64_decode(const std::string& text, std::string& bytes) {
  bytes.clear();
  std::uint32_t n = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    const char* at = std::strchr(kBase64, c);
    if (at == nullptr || c == '\0') return false;
    n = n << 6 | static_cast<std::uint32_t>(at - kBase64);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((n >> bits) & 0xFF);
    }
  }
  return true;
}

}  // namespace vlrtool
