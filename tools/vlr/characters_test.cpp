// The table's characters and UTF-8.
#include "characters.h"

#include <gtest/gtest.h>

namespace vlrtool {
namespace {

TEST(Characters, EveryAnsiByteGoesToUtf8AndBack) {
  std::string all;
  // Byte 0 is left out; the other 255 must each survive the round trip.
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::string utf8 = ansi_to_utf8(all);
  EXPECT_EQ(invalid_utf8_at(utf8), std::string::npos);
  Converted back = TextCodec(Encoding::kUtf8, false).in(utf8);
  EXPECT_EQ(back.problem, "");
  EXPECT_EQ(back.text, all);
  EXPECT_EQ(ansi_to_utf8("\x80\x81\xE9"), "\xE2\x82\xAC\xC2\x81\xC3\xA9");  // euro, U+0081, e acute
}

TEST(Characters, RefusesWhatIsNotUtf8OrNotInTheTable) {
  const TextCodec ansi(Encoding::kUtf8, false), oem(Encoding::kUtf8, true);
  struct Case {
    const char* text;
    const TextCodec* codec;
    const char* problem;
  };
  // The first text ends in the middle of a sequence, and its lead byte is the one reported,
  // counted from 1. U+0081 has a byte in Windows-1252, so it fails only for the OEM table, and as
  // a control character it is shown without quotes.
  const Case cases[] = {
      {"ok\xC3", &ansi, "not UTF-8 (the byte 0xC3 at 3)"},
      {"\xC0\xAF", &ansi, "not UTF-8 (the byte 0xC0 at 1)"},          // an overlong slash
      {"\xED\xA0\x80", &ansi, "not UTF-8 (the byte 0xED at 1)"},      // a surrogate
      {"\xF4\x90\x80\x80", &ansi, "not UTF-8 (the byte 0xF4 at 1)"},  // beyond U+10FFFF
      {"\xE2\x98\x85", &ansi, "\"\xE2\x98\x85\" (U+2605) at character 1 is not in the table's character set (Windows-1252)"},
      {"\xE2\x82\xAC", &oem, "\"\xE2\x82\xAC\" (U+20AC) at character 1 is not in the table's character set (code page 437)"},
      {"\xC2\x81", &oem, "U+0081 at character 1 is not in the table's character set (code page 437)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.codec->in(c.text).problem, c.problem) << c.text;
  // The result is in Windows-1252 even for an OEM table; code page 437 only decides what is
  // allowed.
  EXPECT_EQ(oem.in("\xC3\xA9\xC3\xBC").text, "\xE9\xFC");
  // Raw ignores the OEM flag and takes bytes that are not UTF-8.
  EXPECT_EQ(TextCodec(Encoding::kRaw, true).in("\xFF\x80").text, "\xFF\x80");
}

TEST(Characters, ReplacesWhatTheTableLacksWhenAsked) {
  const TextCodec replacing(Encoding::kUtf8, false, Unmappable::kReplace);
  // The literal is split because "b" is a hex digit and would otherwise become part of the escape
  // before it.
  const Converted c = replacing.in("a\xC5\x91" "b\xE2\x98\x85\xC3\xA9");  // a, o double acute, b, star, e acute
  EXPECT_EQ(c.problem, "");
  EXPECT_EQ(c.text, "a?b?\xE9");
  EXPECT_EQ(c.replaced, 2u);
  EXPECT_EQ(c.unmappable, "\"\xC5\x91\" (U+0151)");
  // Counted in characters: "a" is 1, so the two-byte letter after it is 2.
  EXPECT_EQ(c.unmappable_at, 2u);
  EXPECT_EQ(replacing.in("ok\xC3").problem, "not UTF-8 (the byte 0xC3 at 3)");  // never replaced
}

}  // namespace
}  // namespace vlrtool
