// The collation services and the two tables this runtime ships. The
// Western order is made once from a ranking of the Windows-1252 characters;
// the code page 437 half follows from it through the platform's conversions,
// so a character both pages share sorts in the same place in either.
#include "host/collation.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <tuple>

#include "host/runtime.h"
#include "platform/win32.h"

namespace host {
namespace {

using ByteMap = std::array<std::uint8_t, 256>;

std::uint8_t ansi_to_oem(std::uint8_t ansi) {
  char in = static_cast<char>(ansi), out = 0;
  platform::CharToOemBuffA(&in, &out, 1);
  return static_cast<std::uint8_t>(out);
}

std::uint8_t oem_to_ansi(std::uint8_t oem) {
  char in = static_cast<char>(oem), out = 0;
  platform::OemToCharBuffA(&in, &out, 1);
  return static_cast<std::uint8_t>(out);
}

// An OEM character that the ANSI page has too (not a look-alike).
bool is_shared_oem(std::uint8_t oem) { return ansi_to_oem(oem_to_ansi(oem)) == oem; }

ByteMap identity() {
  ByteMap map{};
  for (int b = 0; b < 256; ++b) map[b] = static_cast<std::uint8_t>(b);
  return map;
}

ByteMap ansi_lower() {
  ByteMap lower = identity();
  for (int c = 0; c < 256; ++c) {
    int upper = Hst$isftoupper(c);
    if (upper != c) lower[upper] = static_cast<std::uint8_t>(c);
  }
  return lower;
}

// The OEM page's lower case, through the ANSI one, for characters whose
// lower-case form exists in the OEM page too.
ByteMap oem_lower(const ByteMap& ansi) {
  ByteMap lower = identity();
  for (int o = 0; o < 256; ++o) {
    auto oem = static_cast<std::uint8_t>(o);
    if (!is_shared_oem(oem)) continue;
    std::uint8_t folded = ansi[oem_to_ansi(oem)];
    std::uint8_t back = ansi_to_oem(folded);
    if (oem_to_ansi(back) == folded) lower[o] = back;
  }
  return lower;
}

// A Windows-1252 letter: its plain letter (26 for the thorn, which follows
// z), its mark's rank among the letter's forms, and whether it is the
// lower-case form.
struct Letter {
  std::uint8_t byte;
  std::uint8_t base;
  std::uint8_t mark;
  bool lower;
};

// Mark ranks: 1 grave, 2 acute, 3 circumflex, 4 tilde, 5 diaeresis, 6 ring,
// 7 ligature or stroke, 8 the o-e ligature; other letters count their forms.
constexpr Letter kMarkedLetters[] = {
    {0xC0, 0, 1, false},  {0xE0, 0, 1, true},  {0xC1, 0, 2, false},  {0xE1, 0, 2, true},
    {0xC2, 0, 3, false},  {0xE2, 0, 3, true},  {0xC3, 0, 4, false},  {0xE3, 0, 4, true},
    {0xC4, 0, 5, false},  {0xE4, 0, 5, true},  {0xC5, 0, 6, false},  {0xE5, 0, 6, true},
    {0xC6, 0, 7, false},  {0xE6, 0, 7, true},  {0xC7, 2, 1, false},  {0xE7, 2, 1, true},
    {0xD0, 3, 1, false},  {0xF0, 3, 1, true},  {0xC8, 4, 1, false},  {0xE8, 4, 1, true},
    {0xC9, 4, 2, false},  {0xE9, 4, 2, true},  {0xCA, 4, 3, false},  {0xEA, 4, 3, true},
    {0xCB, 4, 5, false},  {0xEB, 4, 5, true},  {0x83, 5, 1, true},   {0xCC, 8, 1, false},
    {0xEC, 8, 1, true},   {0xCD, 8, 2, false}, {0xED, 8, 2, true},   {0xCE, 8, 3, false},
    {0xEE, 8, 3, true},   {0xCF, 8, 5, false}, {0xEF, 8, 5, true},   {0xD1, 13, 4, false},
    {0xF1, 13, 4, true},  {0xD2, 14, 1, false}, {0xF2, 14, 1, true}, {0xD3, 14, 2, false},
    {0xF3, 14, 2, true},  {0xD4, 14, 3, false}, {0xF4, 14, 3, true}, {0xD5, 14, 4, false},
    {0xF5, 14, 4, true},  {0xD6, 14, 5, false}, {0xF6, 14, 5, true}, {0xD8, 14, 7, false},
    {0xF8, 14, 7, true},  {0x8C, 14, 8, false}, {0x9C, 14, 8, true}, {0x8A, 18, 1, false},
    {0x9A, 18, 1, true},  {0xDF, 18, 2, true},  {0xD9, 20, 1, false}, {0xF9, 20, 1, true},
    {0xDA, 20, 2, false}, {0xFA, 20, 2, true}, {0xDB, 20, 3, false}, {0xFB, 20, 3, true},
    {0xDC, 20, 5, false}, {0xFC, 20, 5, true}, {0xDD, 24, 2, false}, {0xFD, 24, 2, true},
    {0x9F, 24, 5, false}, {0xFF, 24, 5, true}, {0x8E, 25, 1, false}, {0x9E, 25, 1, true},
    {0xDE, 26, 0, false}, {0xFE, 26, 0, true},
};

// Sort classes, in order.
enum Class : int { kNul, kControl, kSpace, kSign, kDigit, kLetter };

using Rank = std::tuple<int, int, int, int, int>;  // class, primary, secondary, case, byte

Rank western_rank(std::uint8_t b) {
  if (b == 0) return {kNul, 0, 0, 0, b};
  if (b < 0x20 || b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) {
    return {kControl, 0, 0, 0, b};
  }
  if (b == 0x20 || b == 0xA0) return {kSpace, 0, 0, 0, b};
  if (b >= '0' && b <= '9') return {kDigit, b - '0', 0, 0, b};
  if (b == 0xB9) return {kDigit, 1, 1, 0, b};  // superscripts follow their digit
  if (b == 0xB2) return {kDigit, 2, 1, 0, b};
  if (b == 0xB3) return {kDigit, 3, 1, 0, b};
  if (b >= 'A' && b <= 'Z') return {kLetter, b - 'A', 0, 0, b};
  if (b >= 'a' && b <= 'z') return {kLetter, b - 'a', 0, 1, b};
  for (const Letter& letter : kMarkedLetters) {
    if (letter.byte == b) return {kLetter, letter.base, letter.mark, letter.lower ? 1 : 0, b};
  }
  return {kSign, 0, 0, 0, b};
}

// Weights are each byte's place when the bytes are sorted by rank.
template <typename RankOf>
ByteMap weights_by_rank(RankOf rank_of) {
  std::array<std::uint8_t, 256> order = identity();
  std::sort(order.begin(), order.end(),
            [&](std::uint8_t a, std::uint8_t b) { return rank_of(a) < rank_of(b); });
  ByteMap weights{};
  for (int place = 0; place < 256; ++place) weights[order[place]] = static_cast<std::uint8_t>(place);
  return weights;
}

// The OEM page weighed like the ANSI one: a shared character by its ANSI
// weight; a character the ANSI page lacks right after its look-alike.
ByteMap oem_weights(const ByteMap& ansi) {
  return weights_by_rank([&](std::uint8_t oem) {
    return std::make_tuple(static_cast<int>(ansi[oem_to_ansi(oem)]), is_shared_oem(oem) ? 0 : 1,
                           static_cast<int>(oem));
  });
}

void put(CollationTable& table, int at, const ByteMap& map) {
  std::memcpy(table.data() + at, map.data(), map.size());
}

CollationTable make_table(const char* name, const ByteMap& ansi_weights) {
  CollationTable table{};
  table[kCollationVersionAt] = kCollationVersion;
  std::strncpy(reinterpret_cast<char*>(table.data() + kCollationNameAt), name,
               kCollationNameSize - 1);
  ByteMap lower = ansi_lower();
  put(table, kAnsiWeightsAt, ansi_weights);
  put(table, kAnsiLowerAt, lower);
  put(table, kOemWeightsAt, oem_weights(ansi_weights));
  put(table, kOemLowerAt, oem_lower(lower));
  return table;
}

std::mutex current_mutex;

CollationTable& current() {
  static CollationTable table = binary_collation();
  return table;
}

void map_in_place(std::uint8_t* text, std::int32_t length, const std::uint8_t* map) {
  for (std::int32_t i = 0; i < length; ++i) text[i] = map[text[i]];
}

}  // namespace

const CollationTable& binary_collation() {
  static const CollationTable table = make_table("BINARY", identity());
  return table;
}

const CollationTable& western_collation() {
  static const CollationTable table = make_table("WESTERN", weights_by_rank(western_rank));
  return table;
}

}  // namespace host

void Hst$isfxlower(std::uint8_t* text, std::int32_t length, const std::uint8_t* collation,
                   int oem) {
  host::map_in_place(text, length,
                     collation + (oem != 0 ? host::kOemLowerAt : host::kAnsiLowerAt));
}

void Hst$isfxconvert(std::uint8_t* text, std::int32_t length, int oem,
                     const std::uint8_t* collation) {
  if (length <= 0) return;
  if (oem != 0) {
    char* chars = reinterpret_cast<char*>(text);
    platform::CharToOemBuffA(chars, chars, static_cast<platform::DWORD>(length));
  }
  host::map_in_place(text, length,
                     collation + (oem != 0 ? host::kOemWeightsAt : host::kAnsiWeightsAt));
}

void Hst$AccessColSeqInfo(std::uint8_t* table, int set) {
  std::lock_guard<std::mutex> lock(host::current_mutex);
  if (set != 0) {
    std::memcpy(host::current().data(), table, host::kCollationSize);
  } else {
    std::memcpy(table, host::current().data(), host::kCollationSize);
  }
}
