// Property numbers and values travel as texts, and so do the answers:
// numbers in decimal, true as "1", false as an empty text, names as they
// are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vlr::props {

// A decimal number at the start of text, after any spaces, with an
// optional sign; what follows it is ignored and a text without one is 0.
// Beyond the 64-bit range the value stops at its bound.
std::int64_t leading_decimal(std::string_view text);

// Every decimal digit of text, in order, the other characters skipped
// ("1,024 bytes" is 1024). Beyond the 64-bit range the value stops at its bound.
std::uint64_t digits_of(std::string_view text);

inline std::string truth(bool value) { return value ? "1" : ""; }
inline std::string decimal(std::int64_t value) { return std::to_string(value); }
// A text the driver keeps, or an empty text for none.
inline std::string text_of(const char* text) { return text == nullptr ? std::string() : std::string(text); }

}  // namespace vlr::props
