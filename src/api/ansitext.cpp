/*
 * Converts text between the file's one-byte character set and UTF-8. Both directions copy the
 * leading run of ASCII bytes as it stands and return at once when that is the whole text; the rest
 * passes one character at a time through its Unicode code point. Going to UTF-8 has no failure
 * result, while going back gives up the whole text at the first character that cannot be
 * converted.
 */
#include "api/ansitext.h"

#include "platform/win32.h"

namespace vlr::api {

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::optional<char32_t> next_utf8(std::string_view text, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  // Bytes 0x80 to 0xC1 either continue a sequence or could only begin an overlong form, and those
  // from 0xF5 on would pass U+10FFFF, so they get length 0.
  const std::size_t length = lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
  if (length == 0 || at + length > text.size()) return std::nullopt;
  // The shift keeps the payload bits of the lead byte: mask 0x1F for two bytes, 0x0F for three,
  // 0x07 for four.
  char32_t c = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  // E0 80 80 has a lead byte of length 3 but decodes to 0, below 0x800, and is refused here as
  // overlong.
  const char32_t lowest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (c < lowest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  at += length;
  return c;
}

namespace {

// How many bytes the text begins with below 0x80, which both character sets
// hold as the same byte.
std::size_t ascii_prefix(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80) ++at;
  return at;
}

}  // namespace

std::string ansi_to_utf8(std::string_view ansi) {
  const std::size_t ascii = ascii_prefix(ansi);
  std::string out(ansi.substr(0, ascii));
  if (ascii == ansi.size()) return out;
  out.reserve(ansi.size() + (ansi.size() - ascii) * 2);
  for (char c : ansi.substr(ascii)) append_utf8(out, platform::AnsiToUnicode(static_cast<unsigned char>(c)));
  return out;
}

std::optional<std::string> utf8_to_ansi(std::string_view utf8) {
  const std::size_t ascii = ascii_prefix(utf8);
  std::string out(utf8.substr(0, ascii));
  if (ascii == utf8.size()) return out;
  for (std::size_t at = ascii; at < utf8.size();) {
    std::optional<char32_t> c = next_utf8(utf8, at);
    if (!c) return std::nullopt;
    const int byte = platform::UnicodeToAnsi(*c);
    if (byte < 0) return std::nullopt;
    out += static_cast<char>(byte);
  }
  return out;
}

}  // namespace vlr::api
