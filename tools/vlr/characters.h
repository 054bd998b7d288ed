// The characters of a table's text and UTF-8. The driver hands text over in
// Windows-1252, an OEM table's too (it converts code page 437 on the way),
// so every output turns those bytes into UTF-8, and UTF-8 input becomes
// them again. A character the table cannot hold is refused, or, when the
// user asks for it (--unmappable replace), replaced by "?" and counted.
// The raw encoding passes the bytes as they are, both ways.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vlrtool {

enum class Encoding { kUtf8, kRaw };
enum class Unmappable { kError, kReplace };

constexpr char kReplacement = '?';

// Reads "utf8" or "raw"; false for anything else.
bool parse_encoding(std::string_view name, Encoding& encoding);
// Reads "error" or "replace"; false for anything else.
bool parse_unmappable(std::string_view name, Unmappable& unmappable);

// UTF-8 of Windows-1252 text: every byte has one character.
std::string ansi_to_utf8(std::string_view text);

// Where the first byte of text that is not UTF-8 lies; npos when it all is.
std::size_t invalid_utf8_at(std::string_view text);

struct Converted {
  std::string text;     // the table's characters
  std::string problem;  // empty when every character could be converted or replaced
  // The first character the table lacks ("\"ő\" (U+0151)") and its place in
  // the text, counted in characters from 1; empty and 0 when there is none.
  std::string unmappable;
  std::size_t unmappable_at = 0;
  std::size_t replaced = 0;  // characters the table lacks, replaced by kReplacement
};

class TextCodec {
 public:
  // oem: the table stores code page 437, so a character must exist there too.
  TextCodec(Encoding encoding, bool oem, Unmappable unmappable = Unmappable::kError)
      : encoding_(encoding), oem_(oem), unmappable_(unmappable) {}

  Encoding encoding() const { return encoding_; }
  std::string out(std::string_view table_text) const;
  Converted in(std::string_view text) const;

 private:
  Encoding encoding_;
  bool oem_;
  Unmappable unmappable_;
};

// What the user can do about a character the table lacks, for the message.
extern const char* const kUnmappableHint;

}  // namespace vlrtool
