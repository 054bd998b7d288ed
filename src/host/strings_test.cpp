/*
 * Checks the string stack, the three ways of giving a text's length, and upper-casing. The stack
 * tests push in one form and pop in another, and compare the allocator's live block count to show
 * that popped copies are given back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/alloc.h"
#include "host/runtime.h"
#include "host/strings.h"

namespace {

// Builds the result from the counted length, so zero bytes inside a text survive, and frees the
// block before returning.
std::string pop() {
  HostText text = Hst$PopTemp();
  std::string result(text.address == nullptr ? "" : text.address, static_cast<std::size_t>(text.length));
  EXPECT_TRUE(text.address == nullptr || text.address[text.length] == '\0');
  Hst$freestr(text.address);
  return result;
}

TEST(StringStackTest, LastPushedIsPoppedFirst) {
  host::clear_string_stack();
  const std::int64_t baseline = host::live_blocks();
  Hst$PushString("second", 6);
  Hst$PushCString("first");
  // The literal is split because a hex escape takes every hex digit that follows, and a to f are
  // hex digits. The prefix 3 selects "abc" and leaves "def" out.
  Hst$PushString("\x03" "abcdef", kTextLengthPrefixed);
  Hst$PushString(std::string("a\0b", 3).c_str(), 3);
  EXPECT_EQ(host::string_stack_depth(), 4u);
  EXPECT_EQ(pop(), std::string("a\0b", 3));
  EXPECT_EQ(pop(), "abc");
  EXPECT_EQ(pop(), "first");
  EXPECT_EQ(pop(), "second");
  HostText empty = Hst$PopTemp();
  EXPECT_EQ(empty.address, nullptr);
  EXPECT_EQ(empty.length, 0);
  EXPECT_EQ(host::live_blocks(), baseline);
}

TEST(StringStackTest, PopStringCutsAndPads) {
  char buffer[6];
  Hst$PushCString("toolongtext");
  Hst$PopString(buffer, 6);
  // The buffer gets no terminator, so the comparison must give its length of 6.
  EXPECT_EQ(std::string(buffer, 6), "toolon");
  Hst$PushCString("ab");
  Hst$PopString(buffer, 6);
  EXPECT_EQ(std::string(buffer, 6), "ab    ");
  EXPECT_EQ(host::string_stack_depth(), 0u);
}

TEST(StringStackTest, MakeCStringForEachLengthForm) {
  struct Case {
    const char* address;
    std::int32_t length;
    const char* expected;
  };
  const Case cases[] = {
      {"name.vlr", 4, "name"},
      {"name.vlr", kTextZeroTerminated, "name.vlr"},
      {"\x02xyz", kTextLengthPrefixed, "xy"},
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    char* copy = _drv_MakeCSTRING(c.address, c.length);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, c.expected);
    host::release(copy);
  }
  EXPECT_EQ(_drv_MakeCSTRING(nullptr, 3), nullptr);
  // Makes the next allocation fail, to reach the nullptr result for a valid address.
  host::fail_allocation(1);
  EXPECT_EQ(_drv_MakeCSTRING("abc", 3), nullptr);
}

TEST(CharactersTest, UpperCaseOfTheAnsiSet) {
  // 0xE9 moves down by 0x20 to 0xC9, but 0xFF goes to 0x9F instead of 0xDF, so a fixed offset is
  // not enough.
  const std::pair<int, int> cases[] = {
      {'a', 'A'}, {'z', 'Z'}, {'A', 'A'}, {'1', '1'}, {' ', ' '}, {0xE9, 0xC9},
      {0xF7, 0xF7}, {0xFF, 0x9F}, {0x9A, 0x8A}, {0xDF, 0xDF},
  };
  for (auto [in, out] : cases) EXPECT_EQ(Hst$isftoupper(in), out) << in;
}

}  // namespace
