#include "tables/oemtext.h"

#include <algorithm>
#include <cstring>

#include "host/recordlayout.h"
#include "platform/win32.h"

namespace vlr::tables {
namespace {

using Conversion = platform::BOOL (*)(const char*, char*, platform::DWORD);

// The characters of one text field: where they start and how many.
struct Stretch {
  std::int32_t at = 0;
  std::int32_t length = 0;
};

Stretch text_of(const host::FieldDescriptor& field, const std::uint8_t* record,
                std::int32_t record_length) {
  // Fields are kept inside the record; the clamp keeps a damaged record
  // from taking the conversion outside the buffer.
  std::int32_t offset = field.offset;  // packed fields are read by value
  std::int32_t total_size = field.total_size;
  std::int32_t at = std::clamp(offset, 0, record_length);
  std::int32_t size = std::clamp(total_size, 0, record_length - at);
  switch (field.type) {
    case host::type::kString:
      return {at, size};
    case host::type::kCString: {
      const void* zero = std::memchr(record + at, 0, static_cast<std::size_t>(size));
      if (zero == nullptr) return {at, size};
      return {at, static_cast<std::int32_t>(static_cast<const std::uint8_t*>(zero) - (record + at))};
    }
    case host::type::kPString:
      if (size == 0) return {};
      return {at + 1, std::min<std::int32_t>(record[at], size - 1)};
    default:
      return {};
  }
}

void convert(const host::OpenTable& table, std::uint8_t* record, Conversion conversion) {
  for (std::int32_t i = 0; i < table.field_count; ++i) {
    const host::FieldDescriptor& field = table.fields[i];
    if (field.overlay != 0) continue;
    Stretch text = text_of(field, record, table.record_length);
    if (text.length <= 0) continue;
    char* chars = reinterpret_cast<char*>(record + text.at);
    conversion(chars, chars, static_cast<platform::DWORD>(text.length));
  }
}

}  // namespace

void to_oem(const host::OpenTable& table, std::uint8_t* record) {
  convert(table, record, &platform::CharToOemBuffA);
}

void from_oem(const host::OpenTable& table, std::uint8_t* record) {
  convert(table, record, &platform::OemToCharBuffA);
}

}  // namespace vlr::tables
