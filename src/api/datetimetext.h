// The text form of a stored date and time, ISO 8601 (valuetext.h, the text
// form of every value, uses it). A date is stored as the number yyyymmdd
// (20261222 is 2026-12-22) for years 1 to 9999; a time as the hundredths
// of a second since midnight plus one (1 is 00:00:00.00, 8640000 is
// 23:59:59.99). 0 means no date or no time and is the empty text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vlr::api {

constexpr std::uint32_t kNoDateOrTime = 0;
constexpr std::uint32_t kFirstYear = 1;
constexpr std::uint32_t kLastYear = 9999;
constexpr std::uint32_t kLastTime = 24 * 60 * 60 * 100;

// "2026-12-22", "" for 0; nullopt for a number that is no date.
std::optional<std::string> date_text(std::uint32_t value);
// "13:45:07.25", "" for 0; nullopt for a number that is no time.
std::optional<std::string> time_text(std::uint32_t value);

// The text a stored date (`is_date`) or time reads as: its ISO form, "" for
// 0, and the number itself for a number that is no date or no time.
std::string stored_text(bool is_date, std::int64_t stored);

// "2026-12-22" or "20261222"; "" is 0. nullopt for anything else.
std::optional<std::uint32_t> parse_date(std::string_view text);
// "13:45", "13:45:07", "13:45:07.2" or "13:45:07.25" (a comma for the
// point too); "" is 0. nullopt for anything else.
std::optional<std::uint32_t> parse_time(std::string_view text);

}  // namespace vlr::api
