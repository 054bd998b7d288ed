// Text between the program and the file: the program speaks UTF-8, the
// file's names and text fields hold Windows-1252, the character set of the
// host the format was made for.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vlr::api {

std::string ansi_to_utf8(std::string_view ansi);
// The character that begins at text[at], moving at past it; nothing for a
// byte that begins no well-formed UTF-8 sequence (an overlong form, a
// surrogate, beyond U+10FFFF).
std::optional<char32_t> next_utf8(std::string_view text, std::size_t& at);
void append_utf8(std::string& out, char32_t character);
// Nothing when the text is not UTF-8 or holds a character Windows-1252 lacks.
std::optional<std::string> utf8_to_ansi(std::string_view utf8);

}  // namespace vlr::api
