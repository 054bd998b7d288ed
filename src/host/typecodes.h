// The type codes of a stored field: the code each type has in a record
// layout, in a stored definition and in the library's FieldType (tied to
// these by static_asserts), with the size of each type whose size is fixed
// and the kinds the layers ask about.
#pragma once

#include <cstdint>

namespace host::type {

enum Code : std::uint8_t {
  kByte = 1,            // 1 byte, unsigned
  kShort = 2,           // 2 bytes, signed
  kUnsignedShort = 3,   // 2 bytes, unsigned
  kDate = 4,            // 4 bytes: yyyymmdd, 0 for none
  kTime = 5,            // 4 bytes: hundredths of a second since midnight plus 1
  kLong = 6,            // 4 bytes, signed
  kUnsignedLong = 7,    // 4 bytes, unsigned
  kFloat = 8,           // 4 bytes, IEEE single
  kDouble = 9,          // 8 bytes, IEEE double
  kDecimal = 10,        // packed decimal of its element size
  kString = 18,         // space padded
  kCString = 19,        // zero terminated
  kPString = 20,        // length byte first
  kMemoReference = 21,  // 4 bytes, only over another field
  kGroup = 22,          // its members
  kBlobReference = 24,  // 4 bytes, only over another field
  kBoolean = 27,        // 4 bytes, only over another field
};

// The text types lie together, from STRING to PSTRING.
constexpr std::uint8_t kFirstText = kString;
constexpr std::uint8_t kLastText = kPString;
constexpr bool is_text(unsigned type) { return type >= kFirstText && type <= kLastText; }

// The bytes of one element of a type whose size is fixed; 0 for DECIMAL,
// the text types, GROUP and codes without a type.
constexpr std::int32_t fixed_size(unsigned type) {
  switch (type) {
    case kByte: return 1;
    case kShort:
    case kUnsignedShort: return 2;
    case kDate:
    case kTime:
    case kLong:
    case kUnsignedLong:
    case kFloat:
    case kMemoReference:
    case kBlobReference:
    case kBoolean: return 4;
    case kDouble: return 8;
    default: return 0;
  }
}

}  // namespace host::type
