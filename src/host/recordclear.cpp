#include "host/recordclear.h"

#include <algorithm>
#include <cstring>

#include "host/recordlayout.h"

namespace {

// Only STRING is cleared to spaces; the other text types end at a zero byte.
bool is_space_padded(std::uint8_t type) { return type == host::type::kString; }

}  // namespace

void Hst$CLEAR(std::uint8_t* record, const class_descriptor* layout, std::int32_t v) {
  if (record == nullptr || layout == nullptr) return;
  for (int i = 1; i <= layout->NFields(); ++i) {
    const HostFieldDesc& item = *layout->FieldDesc(i);
    const std::int32_t elements = element_count(item);
    if (item.type == host::type::kGroup || item.element_size <= 0 || elements <= 0) continue;
    const auto bytes = static_cast<std::size_t>(item.element_size) * static_cast<std::size_t>(elements);
    int fill = 0;
    if (v > 0) fill = 0xFF;
    if (v == 0 && is_space_padded(item.type)) fill = ' ';
    std::memset(record + item.offset, fill, bytes);
  }
}

void Hst$storestr(char* destination, std::int32_t size, const char* source, std::int32_t fill) {
  if (destination == nullptr || size <= 0) return;
  const auto length = static_cast<std::size_t>(size);
  if (source != nullptr) {
    // No zero byte is added: AB into 5 bytes becomes AB and three spaces, and a source of 5 or
    // more characters leaves no padding.
    const std::size_t n = std::min(length, std::strlen(source));
    std::memcpy(destination, source, n);
    std::memset(destination + n, ' ', length - n);
    return;
  }
  int byte = 0;
  if (fill == 0) byte = ' ';
  if (fill > 0) byte = 0xFF;
  std::memset(destination, byte, length);
}
