/*
 * Converts text between a table's Windows-1252 bytes and UTF-8, one character at a time. Output is
 * a plain conversion, while input decodes each character, maps it to a byte and, for an OEM table,
 * checks that the byte also survives the trip through the OEM code page. Malformed UTF-8 ends the
 * conversion under either policy; a character the table lacks ends it or becomes the replacement,
 * as the codec was told. Raw encoding skips all of this in both directions.
 */
#include "characters.h"

#include <cstdio>
#include <optional>

#include "api/ansitext.h"
#include "platform/win32.h"

namespace vlrtool {
namespace {

// Whether the OEM conversion keeps the byte's character.
bool survives_oem(unsigned char byte) {
  // ASCII is taken to be the same in both character sets, so only the upper half needs the trip.
  if (byte < 0x80) return true;
  const char in = static_cast<char>(byte);
  char oem = 0, back = 0;
  platform::CharToOemBuffA(&in, &oem, 1);
  platform::OemToCharBuffA(&oem, &back, 1);
  // A character the OEM set lacks comes back as another byte: the euro sign, 0x80, does not return
  // as 0x80.
  return back == in;
}

std::string describe(char32_t c) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
  // Control characters would be invisible or upset a terminal, so they are shown by their code
  // alone, as in U+0081.
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return code;
  std::string out = "\"";
  vlr::api::append_utf8(out, c);
  return out + "\" (" + code + ")";
}

}  // namespace

bool parse_unmappable(std::string_view name, Unmappable& unmappable) {
  if (name == "error") {
    unmappable = Unmappable::kError;
  } else if (name == "replace") {
    unmappable = Unmappable::kReplace;
  } else {
    return false;
  }
  return true;
}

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

std::string ansi_to_utf8(std::string_view text) { return vlr::api::ansi_to_utf8(text); }

std::size_t invalid_utf8_at(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t here = at;
    // The decoder moves the position itself, so the start of the sequence is kept to report where
    // a bad one begins.
    if (!vlr::api::next_utf8(text, at)) return here;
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
  std::size_t character = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t here = at;
    ++character;
    const std::optional<char32_t> decoded = vlr::api::next_utf8(text, at);
    if (!decoded) {
      char byte[8];
      std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(text[here]));
      result.problem = std::string("not UTF-8 (the byte ") + byte + " at " + std::to_string(here + 1) + ")";
      return result;
    }
    const int ansi = platform::UnicodeToAnsi(*decoded);
    const auto b = static_cast<unsigned char>(ansi);
    // The negative result must be tested first: the cast has already turned it into an
    // ordinary-looking byte value, which means nothing in that case.
    const char* lacking = ansi < 0 ? "Windows-1252" : oem_ && !survives_oem(b) ? "code page 437" : nullptr;
    if (lacking == nullptr) {
      result.text.push_back(static_cast<char>(b));
      continue;
    }
    // Only the first such character is described; later ones just raise the count.
    if (result.unmappable.empty()) {
      result.unmappable = describe(*decoded);
      result.unmappable_at = character;
    }
    if (unmappable_ == Unmappable::kError) {
      result.problem = result.unmappable + " at character " + std::to_string(character) +
                       " is not in the table's character set (" + lacking + ")";
      return result;
    }
    ++result.replaced;
    result.text.push_back(kReplacement);
  }
  return result;
}

const char* const kUnmappableHint = "--unmappable replace writes \"?\" in its place";

}  // namespace vlrtool
