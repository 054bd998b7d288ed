// JSON text for the tool's --json and --format json output.
#pragma once

#include <string>
#include <string_view>

namespace vlrtool {

// text as a quoted JSON string: quotes and backslashes escaped, control
// characters as \u00XX; every other byte passes unchanged, so UTF-8 text
// gives valid JSON.
std::string json_quote(std::string_view text);

}  // namespace vlrtool
