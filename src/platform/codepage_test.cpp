/*
 * Checks the conversions between Windows-1252 and code page 437, and between Windows-1252 and
 * Unicode, by chosen characters and then over all 256 bytes. to_oem and to_ansi put a single byte
 * through the buffer calls, so the tests can speak of byte pairs.
 */
#include <gtest/gtest.h>

#include "platform/win32.h"

namespace platform {
namespace {

unsigned char to_oem(unsigned char ansi) {
  char in = static_cast<char>(ansi), out;
  CharToOemBuffA(&in, &out, 1);
  return static_cast<unsigned char>(out);
}

unsigned char to_ansi(unsigned char oem) {
  char in = static_cast<char>(oem), out;
  OemToCharBuffA(&in, &out, 1);
  return static_cast<unsigned char>(out);
}

TEST(CodePages, KnownCharacters) {
  struct Case {
    unsigned char ansi, oem;
  };
  // Characters both pages hold, so each pair must work in both directions; the later expectations
  // are one-way, as a look-alike does not lead back.
  const Case shared[] = {{0xE9, 0x82}, {0xFC, 0x81}, {0xC7, 0x80}, {0xDF, 0xE1},
                         {0xA0, 0xFF}, {0x83, 0x9F}, {0xA2, 0x9B}, {0xB5, 0xE6},
                         {0xF7, 0xF6}, {0xB0, 0xF8}, {0xBD, 0xAB}, {0xD1, 0xA5}};
  for (const Case& c : shared) {
    EXPECT_EQ(to_oem(c.ansi), c.oem) << int(c.ansi);
    EXPECT_EQ(to_ansi(c.oem), c.ansi) << int(c.oem);
  }
  EXPECT_EQ(to_oem(0xC0), 'A');   // À
  EXPECT_EQ(to_oem(0x93), '"');   // left double quotation mark
  EXPECT_EQ(to_oem(0x80), '?');   // euro sign
  EXPECT_EQ(to_oem(0x81), '?');   // undefined in Windows-1252
  EXPECT_EQ(to_ansi(0xC4), '-');  // box line
  EXPECT_EQ(to_ansi(0xDA), '+');  // box corner
  EXPECT_EQ(to_ansi(0xE3), 'p');  // pi
  EXPECT_EQ(to_ansi(0xB1), '?');  // shade
}

TEST(CodePages, ExactInversesOnEveryCharacterBothPagesHold) {
  int shared = 0;
  for (int byte = 0; byte < 256; ++byte) {
    auto b = static_cast<unsigned char>(byte);
    if (byte < 0x80) {
      EXPECT_EQ(to_oem(b), b);
      EXPECT_EQ(to_ansi(b), b);
      continue;
    }
    unsigned char oem = to_oem(b);
    // Look-alikes for ANSI characters are plain ASCII, as is '?', so a result from 0x80 up means
    // an exact match.
    if (oem >= 0x80) {
      EXPECT_EQ(to_ansi(oem), b) << "ansi " << byte;
      ++shared;
    }
    // OEM 0xF9 (bullet operator) has only a look-alike in ANSI, the middle
    // dot, whose exact OEM counterpart is 0xFA.
    unsigned char ansi = to_ansi(b);
    if (ansi >= 0x80 && b != 0xF9) {
      EXPECT_EQ(to_oem(ansi), b) << "oem " << byte;
    }
  }
  // A shared character that wrongly became a look-alike would skip the check above; the count
  // exposes it.
  EXPECT_EQ(shared, 54);
}

TEST(CodePages, ConvertsBuffersInPlace) {
  char text[] = "Caf\xE9 \xC0 la cr\xE8me";
  // Source and target may be the same buffer because each byte is replaced by exactly one byte,
  // independent of its neighbours. The length leaves out the terminator.
  CharToOemBuffA(text, text, sizeof text - 1);
  EXPECT_STREQ(text, "Caf\x82 A la cr\x8Ame");
  OemToCharBuffA(text, text, sizeof text - 1);
  // The accents shared by both pages return, but 0xC0 became a plain 'A' on the way out and stays
  // one.
  EXPECT_STREQ(text, "Caf\xE9 A la cr\xE8me");
}

TEST(AnsiUnicode, EveryByteComesBackAndOtherCharactersHaveNone) {
  for (int byte = 0; byte < 256; ++byte) {
    EXPECT_EQ(UnicodeToAnsi(AnsiToUnicode(static_cast<unsigned char>(byte))), byte) << byte;
  }
  EXPECT_EQ(AnsiToUnicode(0x80), U'\u20AC');
  EXPECT_EQ(AnsiToUnicode(0xE9), U'\u00E9');
  // An undefined byte gets the control character of its own number, which is what lets the loop
  // above cover all bytes.
  EXPECT_EQ(AnsiToUnicode(0x81), U'\u0081');
  EXPECT_EQ(UnicodeToAnsi(U'\u0160'), 0x8A);
  EXPECT_EQ(UnicodeToAnsi(U'\u4E2D'), -1);
  EXPECT_EQ(UnicodeToAnsi(U'\U0001F600'), -1);
}

}  // namespace
}  // namespace platform
