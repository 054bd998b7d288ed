/*
 * Converts text between the table's single-byte characters and UTF-8. Outward, each byte becomes a
 * code point and then its UTF-8 bytes. Inward, TextCodec::in decodes one character at a time,
 * looks for its ANSI byte and, for an OEM table, tests that byte as well, stopping with a message
 * at the first failure. Raw encoding bypasses all of it.
 */
#include "characters.h"

#include <cstdio>

#include "platform/win32.h"

namespace vlrtool {
namespace {

// Splits the value into groups of six bits below a lead byte that tells the length: U+20AC becomes
// E2 82 AC. It does not refuse surrogates; decode_utf8 does that for input.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Decodes the character at text[at]; answers its length, 0 when the bytes
// there are not UTF-8 (overlong forms, surrogates and values beyond U+10FFFF
// included).
std::size_t decode_utf8(std::string_view text, std::size_t at, char32_t& c) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t least = 0;
  if (lead < 0x80) {
    c = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    // least is the smallest value that needs this length. C0 AF decodes to 0x2F, below 0x80, and
    // is refused as overlong.
    length = 2, least = 0x80, c = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, least = 0x800, c = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, least = 0x10000, c = lead & 0x07;
  } else {
    return 0;
  }
  // Keeps the loop from reading past the end when the text stops inside a character.
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    c = c << 6 | (byte(i) & 0x3F);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return length;
}


// Whether the OEM conversion keeps the byte's character.
bool survives_oem(unsigned char byte) {
  if (byte < 0x80) return true;
  const char in = static_cast<char>(byte);
  char oem = 0, back = 0;
  // There and back again: a character that code page 437 lacks is replaced on the way, so a
  // different byte returns.
  platform::CharToOemBuffA(&in, &oem, 1);
  platform::OemToCharBuffA(&oem, &back, 1);
  return back == in;
}

std::string describe(char32_t c) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
  // Control characters are named by their code only, as they would not show, or would upset the
  // terminal, if printed.
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return code;
  std::string out = "\"";
  append_utf8(out, c);
  return out + "\" (" + code + ")";
}

}  // namespace

bool parse_encoding(std::string_view name, Encoding& encoding) {
  if (name == "utf8" || name == "utf-8") {
    encoding = Encoding::kUtf8;
  } else if (name == "raw") {
    encoding = Encoding::kRaw;
  } else {
    return false;
  }
  return true;
}

std::string ansi_to_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // The bytes must be read as unsigned: where char is signed, those from 0x80 up would turn
  // negative.
  for (unsigned char b : text) append_utf8(out, platform::AnsiToUnicode(b));
  return out;
}

std::size_t invalid_utf8_at(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    char32_t c = 0;
    const std::size_t length = decode_utf8(text, at, c);
    if (length == 0) return at;
    at += length;
  }
  return std::string_view::npos;
}

std::string TextCodec::out(std::string_view table_text) const {
  if (encoding_ == Encoding::kRaw) return std::string(table_text);
  return ansi_to_utf8(table_text);
}

Converted TextCodec::in(std::string_view text) const {
  Converted result;
  if (encoding_ == Encoding::kRaw) {
    result.text = text;
    return result;
  }
  result.text.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    char32_t c = 0;
    const std::size_t length = decode_utf8(text, at, c);
    // The position in the message counts bytes from 1. On this and the other problems, text keeps
    // what was converted before the failure.
    if (length == 0) {
      char byte[8];
      std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(text[at]));
      result.problem = std::string("not UTF-8 (the byte ") + byte + " at " + std::to_string(at + 1) + ")";
      return result;
    }
    const int ansi = platform::UnicodeToAnsi(c);
    const auto b = static_cast<unsigned char>(ansi);
    // A negative answer means that no ANSI byte exists. b is meaningful only after this test.
    if (ansi < 0) {
      result.problem = describe(c) + " is not in the table's character set (Windows-1252)";
      return result;
    }
    // Comes after the ANSI test because it works on the ANSI byte: the euro sign passes the first
    // and fails here.
    if (oem_ && !survives_oem(b)) {
      result.problem = describe(c) + " is not in the table's character set (code page 437)";
      return result;
    }
    result.text.push_back(static_cast<char>(b));
    at += length;
  }
  return result;
}

}  // namespace vlrtool
