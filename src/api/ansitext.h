// Text between the program and the file: the program speaks UTF-8, the
// file's names and text fields hold Windows-1252, the character set of the
// host the format was made for.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vellanor {

std::string ansi_to_utf8(std::string_view ansi);
// Nothing when the text is not UTF-8 or holds a character Windows-1252 lacks.
std::optional<std::string> utf8_to_ansi(std::string_view utf8);

}  // namespace vellanor
