// CharToOemBuffA and OemToCharBuffA: ANSI is Windows-1252, OEM is code page
// 437. Bytes 0..127 are the same in both. Above them every character the
// two pages share maps to itself, so the two directions are exact inverses
// on those bytes; a character the other page lacks becomes a look-alike
// (an accented letter its plain letter, a box line '-', '|' or '+', a Greek
// letter its Latin counterpart) or '?' where there is none.
#include <array>
#include <cstdint>

#include "platform/errors.h"
#include "platform/win32.h"

namespace platform {

namespace {

using HighHalf = std::array<char16_t, 128>;

// Unicode of bytes 0x80..0xFF; 0 where the page defines no character.
constexpr HighHalf kWindows1252 = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,  // A8
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,  // B8
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,  // C0
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,  // C8
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,  // D0
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,  // D8
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,  // E0
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,  // E8
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,  // F0
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,  // F8
};

constexpr HighHalf kCodePage437 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

struct Likeness {
  char16_t character;
  unsigned char byte;  // in the target page; below 0x80 means plain ASCII
};

// Look-alikes for characters the other page lacks. Matched by character,
// so one list serves both directions.
constexpr Likeness kLookAlikes[] = {
    // Latin letters with marks the other page lacks.
    {0x00C0, 'A'}, {0x00C1, 'A'}, {0x00C2, 'A'}, {0x00C3, 'A'}, {0x00C8, 'E'},
    {0x00CA, 'E'}, {0x00CB, 'E'}, {0x00CC, 'I'}, {0x00CD, 'I'}, {0x00CE, 'I'},
    {0x00CF, 'I'}, {0x00D0, 'D'}, {0x00D2, 'O'}, {0x00D3, 'O'}, {0x00D4, 'O'},
    {0x00D5, 'O'}, {0x00D8, 'O'}, {0x00D9, 'U'}, {0x00DA, 'U'}, {0x00DB, 'U'},
    {0x00DD, 'Y'}, {0x00E3, 'a'}, {0x00F0, 'd'}, {0x00F5, 'o'}, {0x00F8, 'o'},
    {0x00FD, 'y'}, {0x0160, 'S'}, {0x0161, 's'}, {0x017D, 'Z'}, {0x017E, 'z'},
    {0x0178, 'Y'}, {0x0152, 'O'}, {0x0153, 'o'},
    // Punctuation and signs.
    {0x201A, ','}, {0x201E, '"'}, {0x2026, '.'}, {0x2020, '+'}, {0x2021, '+'},
    {0x02C6, '^'}, {0x2030, '%'}, {0x2039, '<'}, {0x203A, '>'}, {0x2018, '\''},
    {0x2019, '\''}, {0x201C, '"'}, {0x201D, '"'}, {0x2022, '*'}, {0x2013, '-'},
    {0x2014, '-'}, {0x02DC, '~'}, {0x00A6, '|'}, {0x00A9, 'c'}, {0x00AD, '-'},
    {0x00AE, 'R'}, {0x00AF, '-'}, {0x00B3, '3'}, {0x00B4, '\''}, {0x00B8, ','},
    {0x00B9, '1'}, {0x00D7, 'x'}, {0x00A8, '"'},
    // Code page 437's lines, Greek letters and signs.
    {0x2500, '-'}, {0x2550, '-'}, {0x2502, '|'}, {0x2551, '|'}, {0x2219, 0xB7},
    {0x03B1, 'a'}, {0x0393, 'G'}, {0x03C0, 'p'}, {0x03A3, 'S'}, {0x03C3, 's'},
    {0x03C4, 't'}, {0x03A6, 'F'}, {0x0398, 'T'}, {0x03A9, 'O'}, {0x03B4, 'd'},
    {0x03C6, 'f'}, {0x03B5, 'e'}, {0x221E, '8'}, {0x2229, 'n'}, {0x2261, '='},
    {0x2265, '>'}, {0x2264, '<'}, {0x2248, '~'}, {0x221A, 'v'}, {0x207F, 'n'},
    {0x20A7, 'P'}, {0x2310, '-'},
};

constexpr bool is_box_corner_or_junction(char16_t c) {
  return c >= 0x2500 && c <= 0x256C;
}

constexpr unsigned char look_alike(char16_t c, const HighHalf& target) {
  for (const Likeness& likeness : kLookAlikes) {
    if (likeness.character != c) continue;
    // A non-ASCII look-alike is only used when the target page has it.
    if (likeness.byte < 0x80 || target[likeness.byte - 0x80] != 0) return likeness.byte;
  }
  if (is_box_corner_or_junction(c)) return '+';
  return '?';
}

constexpr std::array<unsigned char, 256> conversion(const HighHalf& from,
                                                    const HighHalf& to) {
  std::array<unsigned char, 256> table{};
  for (int byte = 0; byte < 0x80; ++byte) table[byte] = static_cast<unsigned char>(byte);
  for (int high = 0; high < 0x80; ++high) {
    char16_t c = from[high];
    unsigned char mapped = '?';
    bool exact = false;
    for (int other = 0; other < 0x80 && c != 0; ++other) {
      if (to[other] == c) {
        mapped = static_cast<unsigned char>(0x80 + other);
        exact = true;
        break;
      }
    }
    if (!exact && c != 0) mapped = look_alike(c, to);
    table[0x80 + high] = mapped;
  }
  return table;
}

constexpr std::array<unsigned char, 256> kAnsiToOem = conversion(kWindows1252, kCodePage437);
constexpr std::array<unsigned char, 256> kOemToAnsi = conversion(kCodePage437, kWindows1252);

BOOL convert(const std::array<unsigned char, 256>& table, const char* src,
             char* dst, DWORD length) {
  if ((src == nullptr || dst == nullptr) && length != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  for (DWORD i = 0; i < length; ++i) {
    dst[i] = static_cast<char>(table[static_cast<unsigned char>(src[i])]);
  }
  return TRUE;
}

}  // namespace

BOOL CharToOemBuffA(const char* src, char* dst, DWORD length) {
  return convert(kAnsiToOem, src, dst, length);
}

BOOL OemToCharBuffA(const char* src, char* dst, DWORD length) {
  return convert(kOemToAnsi, src, dst, length);
}

char32_t AnsiToUnicode(unsigned char byte) {
  if (byte < 0x80) return byte;
  const char16_t c = kWindows1252[byte - 0x80];
  return c != 0 ? c : byte;
}

int UnicodeToAnsi(char32_t character) {
  if (character < 0x80) return static_cast<int>(character);
  for (int high = 0; high < 0x80; ++high) {
    if (AnsiToUnicode(static_cast<unsigned char>(0x80 + high)) == character) return 0x80 + high;
  }
  return -1;
}

}  // namespace platform
