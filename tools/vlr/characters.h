// The characters of a table's text and UTF-8. The driver hands text over in
// Windows-1252, an OEM table's too (it converts code page 437 on the way),
// so every output turns those bytes into UTF-8, and UTF-8 input becomes
// them again; a character the table cannot hold is refused, never replaced.
// The raw encoding passes the bytes as they are, both ways.
#pragma once

#include <string>
#include <string_view>

namespace vlrtool {

enum class Encoding { kUtf8, kRaw };

// Reads "utf8" or "raw"; false for anything else.
bool parse_encoding(std::string_view name, Encoding& encoding);

// UTF-8 of Windows-1252 text: every byte has one character.
std::string ansi_to_utf8(std::string_view text);

// Where the first byte of text that is not UTF-8 lies; npos when it all is.
std::size_t invalid_utf8_at(std::string_view text);

struct Converted {
  std::string text;     // the table's characters
  std::string problem;  // empty when every character could be converted
};

class TextCodec {
 public:
  // oem: the table stores code page 437, so a character must exist there too.
  TextCodec(Encoding encoding, bool oem) : encoding_(encoding), oem_(oem) {}

  Encoding encoding() const { return encoding_; }
  std::string out(std::string_view table_text) const;
  Converted in(std::string_view text) const;

 private:
  Encoding encoding_;
  bool oem_;
};

}  // namespace vlrtool
