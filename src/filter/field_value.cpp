/*
 * Turns the raw bytes of a field reference into the number or text that a filter compares. The
 * type decides which kind of value there is and how many bytes it needs, and both readers pass
 * through one bounds check before they touch the record. Texts are returned as spans into the
 * record buffer, so they change with it and must not outlive it.
 */
#include "filter/field_value.h"

#include <cstring>

#include "host/recordlayout.h"

namespace filter {
namespace {

constexpr std::uint8_t kDecimalSignHalf = 0xF0;  // any sign bits: negative
constexpr std::uint8_t kPStringLengthBytes = 1;

// The element's bytes, or nullptr when they do not all lie in the record.
const std::uint8_t* element_bytes(const Ufo& field) {
  // Subtracting the size avoids an overflow in offset + size. With a record of 6 bytes, offset 4
  // and size 4, 4 > 2 refuses the element.
  if (field.record == nullptr || field.offset < 0 || field.size < 0 ||
      field.offset > field.record_length - field.size) {
    return nullptr;
  }
  return field.record + field.offset;
}

// Count may be at most 4, or the first shifted bytes are lost.
std::uint32_t little_endian(const std::uint8_t* bytes, int count) {
  std::uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

// The x87 unit of the 32-bit build keeps a quotient in extended precision;
// a store through memory rounds it to a double, so that a decimal equals the
// literal that spells its digits.
double as_double(double value) {
  volatile double stored = value;
  return stored;
}

// The first byte gives one digit and each later byte two. F0 00 12 34 56 with 2 decimals collects
// 123456, then divides once, so only one rounding occurs.
double packed_decimal(const std::uint8_t* bytes, std::int32_t size, std::uint8_t decimals) {
  if (size <= 0) return 0;
  double value = bytes[0] & 0x0F;
  for (std::int32_t i = 1; i < size; ++i) {
    value = value * 10 + (bytes[i] >> 4);
    value = value * 10 + (bytes[i] & 0x0F);
  }
  double scale = 1;  // exact up to 10^22, so decimals up to 15 digits read exactly
  for (int i = 0; i < decimals; ++i) scale *= 10;
  value = as_double(value / scale);
  return (bytes[0] & kDecimalSignHalf) != 0 ? -value : value;
}

}  // namespace

// Keep in step with field_number: a type called a number here but not handled there reads as 0.
ValueType value_type_of(std::uint8_t type) {
  switch (type) {
    case host::type::kByte:
    case host::type::kShort:
    case host::type::kUnsignedShort:
    case host::type::kDate:
    case host::type::kTime:
    case host::type::kLong:
    case host::type::kUnsignedLong:
    case host::type::kFloat:
    case host::type::kDouble:
    case host::type::kDecimal:
    case host::type::kBoolean: return ValueType::kNumber;
    case host::type::kString:
    case host::type::kCString:
    case host::type::kPString:
    case host::type::kGroup: return ValueType::kText;
    default: return ValueType::kNone;
  }
}

std::int32_t bytes_read(std::uint8_t type, std::int32_t element_size) {
  // A reference is read as the bytes it lies over.
  const bool reference = type == host::type::kMemoReference || type == host::type::kBlobReference;
  const std::int32_t own = reference ? 0 : host::type::fixed_size(type);
  // No fixed size: the declared element size counts.
  if (own == 0) return element_size < 0 ? -1 : element_size;
  return element_size < own ? -1 : own;
}

TextSpan trimmed(TextSpan text) {
  while (text.length > 0 && text.bytes[text.length - 1] == ' ') --text.length;
  return text;
}

// The bounds check covers field.size bytes, while the cases read the width of the type, so size
// must come from bytes_read.
double field_number(const Ufo& field) {
  const std::uint8_t* bytes = element_bytes(field);
  if (bytes == nullptr) return 0;
  switch (field.type) {
    case host::type::kByte: return bytes[0];
    // The cast restores the sign: F9 FF is 65529 and becomes -7.
    case host::type::kShort: return static_cast<std::int16_t>(little_endian(bytes, 2));
    case host::type::kUnsignedShort: return little_endian(bytes, 2);
    case host::type::kLong:
    case host::type::kBoolean: return static_cast<std::int32_t>(little_endian(bytes, 4));
    case host::type::kDate:
    case host::type::kTime:
    case host::type::kUnsignedLong: return little_endian(bytes, 4);
    case host::type::kFloat: {
      float value;
      // Copied because the bytes may lie at an unaligned offset.
      std::memcpy(&value, bytes, sizeof value);
      return value;
    }
    case host::type::kDouble: {
      double value;
      std::memcpy(&value, bytes, sizeof value);
      return value;
    }
    case host::type::kDecimal: return packed_decimal(bytes, field.size, field.decimals);
    default: return 0;
  }
}

TextSpan field_text(const Ufo& field) {
  const std::uint8_t* bytes = element_bytes(field);
  if (bytes == nullptr) return TextSpan{nullptr, 0};
  auto size = static_cast<std::size_t>(field.size);
  switch (field.type) {
    case host::type::kCString: {
      // Without a zero byte the whole field is the text.
      const void* zero = std::memchr(bytes, 0, size);
      if (zero != nullptr) size = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - bytes);
      return trimmed(TextSpan{bytes, size});
    }
    case host::type::kPString: {
      // Must come before bytes[0] is read and before the subtraction, which would wrap for size 0.
      if (size < kPStringLengthBytes) return TextSpan{bytes, 0};
      // A length byte of 200 in an 8-byte field is cut to 7.
      std::size_t length = bytes[0] < size - kPStringLengthBytes ? bytes[0] : size - kPStringLengthBytes;
      return trimmed(TextSpan{bytes + kPStringLengthBytes, length});
    }
    default: return trimmed(TextSpan{bytes, size});
  }
}

}  // namespace filter
