// Dates and times at their edges, both ways.
#include "datetime.h"

#include <gtest/gtest.h>

namespace vlrtool {
namespace {

// Cases with a text are checked both ways, number to text and back; a nullptr case only checks
// that date_text refuses the number.
TEST(DateTime, DatesAtTheirEdges) {
  struct Case {
    std::uint32_t stored;
    const char* text;  // nullptr: no date
  };
  // 19000229 is refused and 20000229 accepted because a century year has a leap day only when 400
  // divides it. 100000101 falls in year 10000 and 101 in year 0, just outside the range at either
  // end.
  const Case cases[] = {
      {0, ""},           {10101, "0001-01-01"},  {99991231, "9999-12-31"}, {20240229, "2024-02-29"},
      {20000229, "2000-02-29"}, {19000229, nullptr}, {20230229, nullptr},  {20231301, nullptr},
      {20231200, nullptr}, {100000101, nullptr},   {101, nullptr},
  };
  for (const Case& c : cases) {
    std::optional<std::string> text = date_text(c.stored);
    if (c.text == nullptr) {
      EXPECT_FALSE(text) << c.stored;
      continue;
    }
    ASSERT_TRUE(text) << c.stored;
    EXPECT_EQ(*text, c.text);
    EXPECT_EQ(parse_date(*text), c.stored);
  }
  EXPECT_EQ(parse_date("20240229"), 20240229u);
  for (const char* bad : {"2024-2-29", "2024-02-30", "0000-01-01", "24-02-29", "2024/02/29", "2024-02-29T00"}) {
    EXPECT_FALSE(parse_date(bad)) << bad;
  }
}

TEST(DateTime, TimesAtTheirEdges) {
  EXPECT_EQ(time_text(0), "");
  EXPECT_EQ(time_text(1), "00:00:00.00");
  EXPECT_EQ(time_text(kLastTime), "23:59:59.99");
  // 12 * 360000 + 30 * 6000 hundredths make 4500000, plus one.
  EXPECT_EQ(time_text(4500001), "12:30:00.00");
  EXPECT_FALSE(time_text(kLastTime + 1));
  EXPECT_EQ(parse_time(""), 0u);
  EXPECT_EQ(parse_time("00:00"), 1u);
  EXPECT_EQ(parse_time("23:59:59.99"), kLastTime);
  EXPECT_EQ(parse_time("12:30"), 4500001u);
  // A single digit after the point counts tenths, so .5 adds 50 hundredths, while ,05 adds 5.
  EXPECT_EQ(parse_time("12:30:00.5"), 4500051u);
  EXPECT_EQ(parse_time("12:30:00,05"), 4500006u);
  for (const char* bad : {"24:00", "12:60", "12:30:60", "12:30:00.123", "1:30", "12:30:", "12.30", "noon"}) {
    EXPECT_FALSE(parse_time(bad)) << bad;
  }
}

}  // namespace
}  // namespace vlrtool
