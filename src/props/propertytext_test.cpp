/*
 * Checks the two number readers on signs, leading spaces, separators, texts without digits and
 * numbers too long for 64 bits.
 */
#include "props/propertytext.h"

#include <gtest/gtest.h>

#include <limits>

namespace vlr::props {
namespace {

// A comma ends the number here, so 1,000 gives 1.
TEST(PropertyText, NumbersAtTheStartOfAValue) {
  struct Case {
    const char* text;
    std::int64_t value;
  };
  const Case cases[] = {
      {"29443", 29443}, {"  -12 units", -12}, {"+7", 7},  {"", 0}, {"ON", 0}, {"1,000", 1},
      {"99999999999999999999", std::numeric_limits<std::int64_t>::max()},
      {"-99999999999999999999", -std::numeric_limits<std::int64_t>::max()},
  };
  for (const Case& c : cases) EXPECT_EQ(leading_decimal(c.text), c.value) << c.text;
}

// Signs and separators are skipped, so -5 gives 5.
TEST(PropertyText, EveryDigitOfAValue) {
  EXPECT_EQ(digits_of("1,000 bytes"), 1000u);
  EXPECT_EQ(digits_of("-5"), 5u);
  EXPECT_EQ(digits_of("none"), 0u);
  EXPECT_EQ(digits_of("99999999999999999999999"), std::numeric_limits<std::uint64_t>::max());
}

}  // namespace
}  // namespace vlr::props
