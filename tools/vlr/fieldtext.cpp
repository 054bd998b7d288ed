/*
 * Converts field values and raw bytes to text and back for the record commands. Field values go
 * through the library's own conversions, which get the column's type, size and decimals and the
 * address of one value inside the record, so reading and writing use the same place. The base64
 * pair stands apart and works on plain byte strings.
 */
#include "fieldtext.h"

#include <cstring>

#include "vellanor/schema.h"

namespace vlrtool {
namespace {

vlr::api::ValueShape shape_of(const FieldColumn& column) {
  return {column.type, column.element_size, column.decimals};
}

}  // namespace

std::string type_name(std::uint8_t type) { return vlr::type_name(static_cast<vlr::FieldType>(type)); }

FieldValue field_value(const FieldColumn& column, std::size_t value, const std::uint8_t* record) {
  return vlr::api::value_text(shape_of(column), record + column.offsets[value]);
}

// Answers an empty string on success, otherwise the reason.
std::string put_field_value(const FieldColumn& column, std::size_t value, std::string_view text,
                            std::uint8_t* record) {
  return vlr::api::put_value_text(shape_of(column), text, record + column.offsets[value]).message;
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
    // One byte left gives two characters and "==": 0x01 becomes indexes 0 and 16, "AQ==".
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
    // strchr would also find the terminating zero of kBase64, so a zero byte is ruled out first.
    const char* at = c == '\0' ? nullptr : std::strchr(kBase64, c);
    if (at == nullptr || padding > 0) return false;
    n = n << 6 | static_cast<std::uint32_t>(at - kBase64);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((n >> bits) & 0xFF);
    }
  }
  // Padding may be missing, but if present must fill a group of four. Six bits over mean a lone
  // last character, too little for a byte.
  return padding <= 2 && (text.size() % 4 == 0 || padding == 0) && bits < 6;
}

}  // namespace vlrtool
