// Collation tables: how text is folded to one case and turned into the byte
// string whose plain byte order is the text's sort order. A table is 1152
// bytes that travel with the data (a table's collation record keeps a copy),
// so every service here works from a table given to it rather than from a
// process setting. The layout is in docs/host.md.
#pragma once

#include <array>
#include <cstdint>

namespace host {

constexpr int kCollationSize = 1152;
using CollationTable = std::array<std::uint8_t, kCollationSize>;

// Offsets of the table's parts. The header names the table; each page's
// weights map a character to its place in the order, its lower-case map a
// character to its lower-case form.
constexpr int kCollationVersionAt = 0;    // 1 byte: kCollationVersion
constexpr int kCollationNameAt = 4;       // 32 bytes: zero-terminated name
constexpr int kCollationNameSize = 32;
constexpr int kAnsiWeightsAt = 128;       // 256 bytes, Windows-1252
constexpr int kAnsiLowerAt = 384;         // 256 bytes, Windows-1252
constexpr int kOemWeightsAt = 640;        // 256 bytes, code page 437
constexpr int kOemLowerAt = 896;          // 256 bytes, code page 437
constexpr std::uint8_t kCollationVersion = 1;

// Plain byte order: every weight is the character itself.
const CollationTable& binary_collation();
// Western European order: letters with marks beside their plain letter
// (A a À à Á á ... B b), spaces before signs, signs before digits, digits
// before letters. Every character keeps a weight of its own.
const CollationTable& western_collation();

}  // namespace host

// Folds length characters of text in place to lower case with the table's
// map for the page the text is in: Windows-1252 when oem is 0, code page
// 437 otherwise.
void Hst$isfxlower(std::uint8_t* text, std::int32_t length, const std::uint8_t* collation,
                   int oem = 0);

// Turns length characters of Windows-1252 text in place into collating
// form: one weight byte per character. When oem is non-zero the text is
// weighed as it is stored in an OEM table: converted to code page 437 first
// and weighed by that page's weights, so that text which the conversion
// makes equal is equal in the keys too.
void Hst$isfxconvert(std::uint8_t* text, std::int32_t length, int oem,
                     const std::uint8_t* collation);

// The process's current collation table (binary until one is installed):
// with set 0 copies it into table; otherwise installs a copy of table.
void Hst$AccessColSeqInfo(std::uint8_t* table, int set);
