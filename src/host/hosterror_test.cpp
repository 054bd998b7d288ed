#include "host/hosterror.h"

#include <gtest/gtest.h>

namespace {

// A statement answers the host's numbers, or a system number the host shows
// as it is: each reads in words.
TEST(HostErrorMeaning, HostAndPassedThroughNumbersReadInWords) {
  const struct {
    int number;
    const char* words;
  } cases[] = {
      {5, "access denied"}, {40, "duplicate key"}, {3, "no such folder"},
      {4, "too many open files"}, {112, "disk full"}, {223, "file too large"},
  };
  for (const auto& c : cases) {
    ASSERT_NE(host::host_error_meaning(c.number), nullptr) << c.number;
    EXPECT_STREQ(host::host_error_meaning(c.number), c.words);
    EXPECT_EQ(host::describe_host_error(c.number), std::string(c.words) + " (" + std::to_string(c.number) + ")");
  }
  EXPECT_EQ(host::host_error_meaning(12345), nullptr);
  EXPECT_EQ(host::describe_host_error(12345), "error (12345)");
}

}  // namespace
