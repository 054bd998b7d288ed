// The type codes of a table's fields as the record commands compare them
// (FieldColumn::type): the library's field types as bytes.
#pragma once

#include <cstdint>

#include "host/typecodes.h"
#include "vellanor/schema.h"

namespace vlrtool::field_code {

// A constexpr cast, so that the codes below can stand as case labels in a switch over a column's
// type byte, as fieldtext.cpp uses them.
constexpr std::uint8_t code(vlr::FieldType type) { return static_cast<std::uint8_t>(type); }

// writable_type in fieldtext.cpp tests the spans from this code to kDecimal and from kString to
// kMemoReference, so it leans on the numeric order of the library's enum.
constexpr std::uint8_t kByte = code(vlr::FieldType::kByte);
constexpr std::uint8_t kShort = code(vlr::FieldType::kShort);
constexpr std::uint8_t kUnsignedShort = code(vlr::FieldType::kUShort);
constexpr std::uint8_t kDate = code(vlr::FieldType::kDate);
constexpr std::uint8_t kTime = code(vlr::FieldType::kTime);
constexpr std::uint8_t kLong = code(vlr::FieldType::kLong);
constexpr std::uint8_t kUnsignedLong = code(vlr::FieldType::kULong);
constexpr std::uint8_t kFloat = code(vlr::FieldType::kFloat);
constexpr std::uint8_t kDouble = code(vlr::FieldType::kDouble);
constexpr std::uint8_t kDecimal = code(vlr::FieldType::kDecimal);
constexpr std::uint8_t kString = code(vlr::FieldType::kString);
constexpr std::uint8_t kCString = code(vlr::FieldType::kCString);
constexpr std::uint8_t kPString = code(vlr::FieldType::kPString);
constexpr std::uint8_t kMemoReference = code(vlr::FieldType::kMemoReference);
// No text form exists for this code: fieldtext.cpp shows such a value as hex and refuses to write
// it.
constexpr std::uint8_t kGroup = code(vlr::FieldType::kGroup);
constexpr std::uint8_t kBlobReference = code(vlr::FieldType::kBlobReference);
constexpr std::uint8_t kBoolean = code(vlr::FieldType::kBool);

// STRING, CSTRING and PSTRING: the types whose values are text.
constexpr bool is_text(std::uint8_t type) { return host::type::is_text(type); }

}  // namespace vlrtool::field_code
