#include "host/driveroptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every option the scanner gives for the text, with a buffer of `size`.
std::vector<std::string> walk(const char* options, std::int32_t size = 50) {
  host::OpenTable table{};
  std::string text = options == nullptr ? "" : options;
  table.driver_options = options == nullptr ? nullptr : text.data();
  std::vector<std::string> seen;
  std::vector<char> buffer(static_cast<std::size_t>(size) + 1, 'x');
  std::int32_t length = size;
  for (int guard = 0; guard < 100; ++guard) {
    _drv_NextDrvStr(&table, buffer.data(), &length);
    if (length == 0) break;
    seen.emplace_back(buffer.data());
  }
  return seen;
}

TEST(DriverOptions, GivesEachOptionInTurn) {
  using List = std::vector<std::string>;
  EXPECT_EQ(walk("/FULLBUILD=on /ALLOWDETAILS"), (List{"FULLBUILD=on", "ALLOWDETAILS"}));
  EXPECT_EQ(walk("allowdetails"), (List{"allowdetails"}));
  EXPECT_EQ(walk("  A /  B  //C/"), (List{"A", "B", "C"}));
  EXPECT_EQ(walk("/TCF=C:\\My Files\\x.tcf"), (List{"TCF=C:\\My Files\\x.tcf"}));
  EXPECT_EQ(walk(""), List{});
  EXPECT_EQ(walk(" / "), List{});
  EXPECT_EQ(walk(nullptr), List{});
  // An option longer than the buffer is cut to fit, its zero byte included.
  EXPECT_EQ(walk("/ALLOWDETAILS/X", 6), (List{"ALLOW", "X"}));
}

}  // namespace
