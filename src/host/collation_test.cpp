/*
 * Checks the two collation tables by running text through the folding and weighing services and
 * comparing the resulting bytes. The word tests use collated, which makes one word's key, and
 * sorted, which orders words by those keys; others look at table bytes directly. The last test
 * changes the process-wide current table and puts the binary one back.
 */
#include "host/collation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace host {
namespace {

// Folding comes first because its map is indexed by characters, which the weighing replaces. It
// uses the Windows-1252 map even with oem set, as the text is converted to code page 437 only
// inside Hst$isfxconvert.
std::string collated(std::string text, const CollationTable& table, int oem = 0,
                     bool fold = false) {
  auto* bytes = reinterpret_cast<std::uint8_t*>(text.data());
  auto length = static_cast<std::int32_t>(text.size());
  if (fold) Hst$isfxlower(bytes, length, table.data());
  Hst$isfxconvert(bytes, length, oem, table.data());
  return text;
}

// Sorts the words by their collating form.
std::vector<std::string> sorted(std::vector<std::string> words, const CollationTable& table,
                                int oem = 0, bool fold = false) {
  std::stable_sort(words.begin(), words.end(), [&](const std::string& a, const std::string& b) {
    // std::string compares its characters as unsigned bytes, so weights above 127 sort after the
    // lower ones.
    return collated(a, table, oem, fold) < collated(b, table, oem, fold);
  });
  return words;
}

// With 256 entries and 256 slots, a repeated weight must leave some slot unmarked.
bool is_permutation(const std::uint8_t* weights) {
  std::vector<bool> seen(256);
  for (int b = 0; b < 256; ++b) seen[weights[b]] = true;
  return std::all_of(seen.begin(), seen.end(), [](bool s) { return s; });
}

TEST(Collation, EveryCharacterKeepsAWeightOfItsOwn) {
  for (const CollationTable* table : {&binary_collation(), &western_collation()}) {
    EXPECT_EQ((*table)[kCollationVersionAt], kCollationVersion);
    EXPECT_TRUE(is_permutation(table->data() + kAnsiWeightsAt));
    EXPECT_TRUE(is_permutation(table->data() + kOemWeightsAt));
    EXPECT_EQ((*table)[kAnsiWeightsAt], 0) << "padding zeros must sort first";
    EXPECT_EQ((*table)[kOemWeightsAt], 0);
  }
  EXPECT_STREQ(reinterpret_cast<const char*>(binary_collation().data() + kCollationNameAt),
               "BINARY");
}

TEST(Collation, BinaryKeepsByteOrder) {
  EXPECT_EQ(collated("Zebra\xE9", binary_collation()), "Zebra\xE9");
  EXPECT_EQ(sorted({"b", "B", "\xE9", "a"}, binary_collation()),
            (std::vector<std::string>{"B", "a", "b", "\xE9"}));
}

TEST(Collation, WesternPutsMarkedLettersBesideTheirLetter) {
  // é, É, è, ç, Ö, ß, ÿ in Windows-1252.
  std::vector<std::string> words = {"f", "\xE9", "e", "E", "\xC9", "\xE8", "d",  "\xE7", "c",
                                    "z", "\xD6", "o", "p", "\xDF", "s", "t", "\xFF", "y", "1",
                                    " ", "!", "\xC0", "b"};
  // The mark ranks before the case: plain e comes before É, and É before é because both carry the
  // same mark.
  std::vector<std::string> expected = {" ", "!", "1", "\xC0", "b", "c", "\xE7", "d", "E", "e",
                                       "\xE8", "\xC9", "\xE9", "f", "o", "\xD6", "p", "s",
                                       "\xDF", "t", "y", "\xFF", "z"};
  EXPECT_EQ(sorted(words, western_collation()), expected);
}

// One weight per character: a mark or a case tells words apart at its own
// place, before the letters after it.
TEST(Collation, WesternWeighsCharacterByCharacter) {
  // ezra sorts before étage although t precedes z, since the first characters already decide it: e
  // weighs less than é.
  std::vector<std::string> words = {"Zorn", "\xE9tage", "Etage", "etage", "ezra", "Abc"};
  EXPECT_EQ(sorted(words, western_collation()),
            (std::vector<std::string>{"Abc", "Etage", "etage", "ezra", "\xE9tage", "Zorn"}));
}

TEST(Collation, FoldingMakesCaseEqual) {
  for (const CollationTable* table : {&binary_collation(), &western_collation()}) {
    EXPECT_EQ(collated("M\xDC" "LLER \xC9", *table, 0, true),
              collated("m\xFC" "ller \xE9", *table, 0, true));
    EXPECT_NE(collated("M\xDC" "LLER", *table, 0, true), collated("MULLER", *table, 0, true));
  }
  std::uint8_t oem[] = {0x80, 0x8E, 'A'};  // Ç Ä A in code page 437
  // The last argument picks the code page 437 map, which was built through Windows-1252: 0x80
  // becomes 0xC7, folds to 0xE7 and returns as 0x87.
  Hst$isfxlower(oem, 3, western_collation().data(), 1);
  EXPECT_EQ(oem[0], 0x87);
  EXPECT_EQ(oem[1], 0x84);
  EXPECT_EQ(oem[2], 'a');
}

// Some literals are split after an escape because a hex escape takes in every hex digit that
// follows, here the a and the b.
TEST(Collation, OemTablesOrderSharedCharactersAlike) {
  // Text the conversion keeps exactly sorts the same either way.
  std::vector<std::string> words = {"\xE9t\xE9", "ete", "\xC7" "a", "ca", "Ca", "zz", "\xFC" "ber"};
  EXPECT_EQ(sorted(words, western_collation(), 1), sorted(words, western_collation(), 0));
  // A character code page 437 lacks becomes its look-alike, as stored.
  EXPECT_EQ(collated("\xC0", western_collation(), 1), collated("A", western_collation(), 1));
}

// Expects the binary table to be current at the start, so a test that installs another must
// restore it.
TEST(Collation, CurrentTableCanBeReplaced) {
  CollationTable table{};
  Hst$AccessColSeqInfo(table.data(), 0);
  EXPECT_EQ(table, binary_collation());
  CollationTable western = western_collation();
  Hst$AccessColSeqInfo(western.data(), 1);
  Hst$AccessColSeqInfo(table.data(), 0);
  EXPECT_EQ(table, western_collation());
  CollationTable binary = binary_collation();
  Hst$AccessColSeqInfo(binary.data(), 1);
}

}  // namespace
}  // namespace host
