// The CSV reader's rows, line numbers and refusals.
#include "csv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace vlrtool {
namespace {

// rows and lines run in step; problem stays empty when the input was read to its end.
struct Read {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::uint64_t> lines;
  std::string problem;
};

// Reads until the end or the first refusal, and keeps the rows read before a refusal. The stream
// is opened for reading only, so nothing writes through the cast pointer.
Read read_all(const std::string& text, std::size_t longest_row = CsvReader::kLongestRow) {
  std::FILE* in = ::fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
  CsvReader reader(in, longest_row);
  Read out;
  std::vector<std::string> values;
  for (;;) {
    CsvReader::Status status = reader.next(values);
    if (status == CsvReader::Status::kEnd) break;
    if (status == CsvReader::Status::kError) {
      out.problem = reader.problem();
      break;
    }
    out.rows.push_back(values);
    out.lines.push_back(reader.line());
  }
  std::fclose(in);
  return out;
}

TEST(Csv, RowsWithQuotesLineEndsAndAByteOrderMark) {
  // One input covers the mark, CR LF, a quoted value with a comma, quotes and a line end, an empty
  // last value, and a last row without a line end.
  Read r = read_all("\xEF\xBB\xBFid,text\r\n1,\"a, \"\"b\"\"\nc\"\n2,\n3");
  EXPECT_EQ(r.problem, "");
  ASSERT_EQ(r.rows.size(), 4u);
  EXPECT_EQ(r.rows[0], (std::vector<std::string>{"id", "text"}));
  EXPECT_EQ(r.rows[1], (std::vector<std::string>{"1", "a, \"b\"\nc"}));
  EXPECT_EQ(r.rows[2], (std::vector<std::string>{"2", ""}));
  EXPECT_EQ(r.rows[3], (std::vector<std::string>{"3"}));
  EXPECT_EQ(r.lines, (std::vector<std::uint64_t>{1, 2, 4, 5}));
  EXPECT_EQ(csv_quoted("a, \"b\"\nc"), "\"a, \"\"b\"\"\nc\"");
  EXPECT_EQ(csv_quoted("plain"), "plain");
  // A first value that begins with a byte order mark reads back whole.
  for (const std::string marked : {"\xEF\xBB\xBFid", "\xEF"}) {
    EXPECT_EQ(read_all(csv_quoted(marked) + ",x\n").rows.at(0), (std::vector<std::string>{marked, "x"}));
  }
}

TEST(Csv, AnEmptyLineIsBlankAndAnEmptyQuotedValueIsNot) {
  // Five rows: a, an empty line, a quoted empty value, a line of CR LF alone, and a quoted empty
  // value closed by the end of the input.
  std::string text = "a\n\n\"\"\n\r\n\"\"";
  std::FILE* in = ::fmemopen(text.data(), text.size(), "rb");
  CsvReader reader(in);
  std::vector<std::string> values;
  std::vector<bool> blank;
  while (reader.next(values) == CsvReader::Status::kRow) blank.push_back(reader.blank());
  std::fclose(in);
  EXPECT_EQ(blank, (std::vector<bool>{false, true, false, true, false}));
}

TEST(Csv, RefusesWhatItCannotRead) {
  EXPECT_EQ(read_all("a,\"b\n").problem, "a quoted value is not closed before the end of the input");
  EXPECT_EQ(read_all("a,\"b\"c\n").problem, "text after the closing quote of a value");
  EXPECT_EQ(read_all("a,b\"c\n").problem, "a quote inside a value that does not begin with one");
  // The literal is split because the letter a would otherwise be read as one more hex digit of the
  // escape.
  EXPECT_EQ(read_all("\xEF\xBB" "a\n").problem, "the input begins with a broken byte order mark");
  // The first row takes 6 of the 64 bytes with its line end; the row of x fails at its 65th byte,
  // and read_all stops there, so the last row is not reached.
  Read long_row = read_all("short\n" + std::string(100, 'x') + "\nafter\n", 64);
  EXPECT_EQ(long_row.rows.size(), 1u);
  EXPECT_EQ(long_row.problem, "the row is longer than 64 bytes");
}

}  // namespace
}  // namespace vlrtool
