// The fields a CSV file suggests.
#include "csvguess.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "host/recordlayout.h"

namespace vlrtool {
namespace {

// Leaves unmappable at its default, kError, so characters a table lacks end up in problem.
GuessedTable guess(const std::string& text) {
  std::FILE* in = ::fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
  CsvReader reader(in);
  GuessedTable table = guess_fields(reader, "in.csv");
  std::fclose(in);
  return table;
}

TEST(CsvGuess, EachColumnGetsTheNarrowestTypeThatHoldsItsValues) {
  // BORN stays a date despite its empty value, whereas MAYBE turns to text because of one. RATIO
  // mixes 1e3 with 2.5, and the exponent makes the whole column a double.
  GuessedTable t = guess(
      "record,ID,BIG,HUGE,PRICE,RATIO,BORN,AT,CODE,NAME,SCORES[1],SCORES[2],MAYBE,NOTES\n"
      "2,1,4000000000,-99999999999,12.5,1e3,2024-02-29,12:30,007,Ana,1,2,5,short\n"
      "3,2,1,1,-0.25,2.5,,23:59:59.99,012,Zo\xC3\xAB,3,-4,," + std::string(300, 'n') + "\n");
  ASSERT_EQ(t.problem, "");
  EXPECT_EQ(t.rows, 2u);
  struct Expected {
    const char* name;
    std::uint8_t type;
    std::int32_t size;
    std::uint8_t decimals;
    std::int32_t elements;
    bool memo;
  };
  // In the CSV's order, with record left out and the two SCORES columns as one entry.
  const Expected expected[] = {
      {"ID", host::type::kLong, 4, 0, 1, false},
      {"BIG", host::type::kUnsignedLong, 4, 0, 1, false},
      {"HUGE", host::type::kDecimal, 6, 0, 1, false},      // 11 digits
      {"PRICE", host::type::kDecimal, 3, 2, 1, false},     // 12.50: 4 digits, 2 places
      {"RATIO", host::type::kDouble, 8, 0, 1, false},
      {"BORN", host::type::kDate, 4, 0, 1, false},
      {"AT", host::type::kTime, 4, 0, 1, false},
      {"CODE", host::type::kString, 3, 0, 1, false},       // leading zeros: a code
      {"NAME", host::type::kString, 3, 0, 1, false},       // characters, not bytes
      {"SCORES", host::type::kLong, 4, 0, 2, false},
      {"MAYBE", host::type::kString, 1, 0, 1, false},      // a number with an empty value
      {"NOTES", host::type::kString, 300, 0, 1, true},
  };
  // Has to stop the test on a mismatch, as the loop below indexes expected by the size of
  // t.fields.
  ASSERT_EQ(t.fields.size(), std::size(expected));
  for (std::size_t i = 0; i < t.fields.size(); ++i) {
    const GuessedField& f = t.fields[i];
    EXPECT_EQ(f.name, expected[i].name);
    EXPECT_EQ(f.type, expected[i].type) << f.name;
    EXPECT_EQ(f.element_size, expected[i].size) << f.name;
    EXPECT_EQ(f.decimals, expected[i].decimals) << f.name;
    EXPECT_EQ(f.elements, expected[i].elements) << f.name;
    EXPECT_EQ(f.memo, expected[i].memo) << f.name;
  }
  // Index 0 is ID, since record takes no place among the fields.
  EXPECT_TRUE(t.fields[0].distinct);
  // CODE, for its leading zeros.
  EXPECT_NE(t.fields[7].note, "");
  // MAYBE, for its empty value.
  EXPECT_NE(t.fields[10].note, "");
}

TEST(CsvGuess, ANumberNoDoubleHoldsIsText) {
  // 1e400 would become infinite, which import refuses: the column is text.
  GuessedTable t = guess("FAR,NEAR\n1e400,1e3\n2,2\n");
  ASSERT_EQ(t.fields.size(), 2u);
  // The 2 in the next row does not bring the number type back.
  EXPECT_EQ(t.fields[0].type, host::type::kString);
  EXPECT_EQ(t.fields[1].type, host::type::kDouble);
}

TEST(CsvGuess, RefusesWhatGivesNoTable) {
  EXPECT_EQ(guess("").problem, "in.csv line 1: no header line");
  EXPECT_EQ(guess("A,A\n1,2\n").problem, "in.csv line 1: two columns are named A");
  // The comma after A opens a second heading, which is empty.
  EXPECT_EQ(guess("A,\n1,2\n").problem, "in.csv line 1: column 2 has no name");
  EXPECT_EQ(guess("A,B\n1,2\n3\n").problem, "in.csv line 3: 1 values where the header names 2");
  // Every character the table lacks is named, with where it first lies.
  EXPECT_EQ(guess("A,B\n\xE2\x98\x85,x\xE2\x98\x85\nok,ab\xC5\x91\n").problem,
            "in.csv: characters not in a table's character set (Windows-1252):\n"
            "  \"\xC5\x91\" (U+0151), first at line 3, column B, character 3\n"
            "  \"\xE2\x98\x85\" (U+2605), first at line 2, column A, character 1\n"
            "--unmappable replace writes \"?\" in its place");
  // Both rows hold 1 in A, and one repeat is enough.
  EXPECT_FALSE(guess("A,B\n1,2\n1,3\n").fields[0].distinct);
}

}  // namespace
}  // namespace vlrtool
