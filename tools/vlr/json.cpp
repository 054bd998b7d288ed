/*
 * Builds a quoted JSON string byte by byte, with short escapes where JSON has them.
 */
#include "json.h"

#include <cstdio>

namespace vlrtool {

std::string json_quote(std::string_view text) {
  std::string out = "\"";
  // Read as unsigned so that UTF-8 bytes from 0x80 up are not negative and do not fall under the
  // test for control characters.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          // Room for the six characters of the escape and the closing null byte.
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace vlrtool
