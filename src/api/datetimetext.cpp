/*
 * Turns stored dates and times into ISO text and back. Each direction takes the value apart,
 * checks its ranges and puts it together again, with nullopt for what is no date or time; zero and
 * the empty text stand for each other throughout. stored_text sits on top and falls back to the
 * plain number, so it has text for whatever is stored.
 */
#include "api/datetimetext.h"

#include <cstdint>

namespace vlr::api {
namespace {

bool is_leap(std::uint32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::uint32_t days_in_month(std::uint32_t year, std::uint32_t month) {
  static constexpr std::uint32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// The month is tested before days_in_month is called, because that function indexes its table with
// month - 1. The year's limit also keeps it within the four digits date_text writes.
bool is_date(std::uint32_t year, std::uint32_t month, std::uint32_t day) {
  return year >= kFirstYear && year <= kLastYear && month >= 1 && month <= 12 && day >= 1 &&
         day <= days_in_month(year, month);
}

// The number spelled by text[at, at + count), all digits; nullopt otherwise.
std::optional<std::uint32_t> digits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
  }
  return value;
}

// Writes value's last `count` digits into text[at, at + count).
void put_digits(std::string& text, std::size_t at, std::size_t count, std::uint32_t value) {
  // Fills from the right and pads with zeros: 7 in two places becomes 07.
  for (std::size_t i = at + count; i-- > at; value /= 10) text[i] = static_cast<char>('0' + value % 10);
}

}  // namespace

std::optional<std::string> date_text(std::uint32_t value) {
  if (value == kNoDateOrTime) return std::string();
  // 20261222 splits into 2026, 12 and 22; 20260230 splits as well, but is_date refuses it because
  // that February has 28 days.
  const std::uint32_t year = value / 10000, month = value / 100 % 100, day = value % 100;
  if (!is_date(year, month, day)) return std::nullopt;
  std::string text = "0000-00-00";
  put_digits(text, 0, 4, year);
  put_digits(text, 5, 2, month);
  put_digits(text, 8, 2, day);
  return text;
}

std::optional<std::string> time_text(std::uint32_t value) {
  if (value == kNoDateOrTime) return std::string();
  if (value > kLastTime) return std::nullopt;
  // Takes off the one that keeps midnight apart from no time: 4950726 becomes 4950725 hundredths,
  // which is 13:45:07.25.
  const std::uint32_t hundredths = value - 1;
  std::string text = "00:00:00.00";
  put_digits(text, 0, 2, hundredths / 360000);
  put_digits(text, 3, 2, hundredths / 6000 % 60);
  put_digits(text, 6, 2, hundredths / 100 % 60);
  put_digits(text, 9, 2, hundredths % 100);
  return text;
}

std::optional<std::uint32_t> parse_date(std::string_view text) {
  if (text.empty()) return kNoDateOrTime;
  std::optional<std::uint32_t> year, month, day;
  if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
    year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
  } else if (text.size() == 8) {
    year = digits(text, 0, 4), month = digits(text, 4, 2), day = digits(text, 6, 2);
  }
  if (!year || !month || !day || !is_date(*year, *month, *day)) return std::nullopt;
  return *year * 10000 + *month * 100 + *day;
}

std::optional<std::uint32_t> parse_time(std::string_view text) {
  if (text.empty()) return kNoDateOrTime;
  // digits checks the length itself, so a short text gives nullopt here instead of a read past its
  // end.
  std::optional<std::uint32_t> hours = digits(text, 0, 2), minutes = digits(text, 3, 2);
  if (text.size() < 5 || text[2] != ':' || !hours || !minutes) return std::nullopt;
  std::uint32_t seconds = 0, hundredths = 0;
  if (text.size() > 5) {
    std::optional<std::uint32_t> s = digits(text, 6, 2);
    if (text[5] != ':' || !s) return std::nullopt;
    seconds = *s;
  }
  if (text.size() > 8) {
    // The size is at least 9 here, so this cannot wrap. A text that ends at the point has 0
    // places, for which digits answers 0, so the test for fewer than one place is what refuses it.
    const std::size_t places = text.size() - 9;
    std::optional<std::uint32_t> fraction = digits(text, 9, places);
    if ((text[8] != '.' && text[8] != ',') || places < 1 || places > 2 || !fraction) return std::nullopt;
    // A single place counts tenths: ".2" is 20 hundredths.
    hundredths = places == 1 ? *fraction * 10 : *fraction;
  }
  if (*hours > 23 || *minutes > 59 || seconds > 59) return std::nullopt;
  return ((*hours * 60 + *minutes) * 60 + seconds) * 100 + hundredths + 1;
}

std::string stored_text(bool is_date, std::int64_t stored) {
  // Without the range test the cast would wrap, and 4315228518 would read as the date 20261222.
  if (stored >= 0 && stored <= UINT32_MAX) {
    const auto value = static_cast<std::uint32_t>(stored);
    if (std::optional<std::string> text = is_date ? date_text(value) : time_text(value)) return *text;
  }
  return std::to_string(stored);
}

}  // namespace vlr::api
