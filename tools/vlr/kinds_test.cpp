// Dump and import of a table with every kind of field, in every format, and
// everything import refuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "entry/driver.h"
#include "host/blocks.h"
#include "host/recordlayout.h"
#include "kinds_testing.h"
#include "platform/scratch_folder_testing.h"
#include "program/declare.h"
#include "tool_testing.h"

namespace {

using vlrtool::testing::run_tool;
using vlrtool::testing::ToolRun;
using vlrtool::testing::without_record_numbers;

// Each test starts with a new data file that holds the filled table KINDS and runs the real tool
// on it. Tests that need an empty table add one under another name to the same file.
class KindsTool : public ::testing::Test {
 protected:
  // The last argument asks for the three records that kCsv shows; with false the table starts
  // empty. Zero means the table was made.
  void SetUp() override { ASSERT_EQ(vlrtool::testing::make_kinds_table(data_, "KINDS", true), 0); }

  // input becomes the tool's standard input, which import reads when its source is given as "-" or
  // /dev/stdin.
  ToolRun run(std::vector<std::string> args, const std::string& input = "") {
    return run_tool(std::move(args), folder_, nullptr, input);
  }
  // The tool takes a table as the data file's path, a backslash with an exclamation mark, and the
  // table's name.
  std::string table(const std::string& name = "KINDS") const { return data_ + "\\!" + name; }
  // A CSV file in the test's folder.
  std::string csv(const std::string& text) {
    // The same file is written anew on each call, so a path from an earlier call shows the newest
    // text. Binary mode keeps the bytes exact, which the cases with broken UTF-8 depend on.
    const std::string path = folder_ + "/in.csv";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return path;
  }
  // The answer is the tool's whole output, so the number comes with its newline.
  std::string count(const std::string& name = "KINDS") { return run({"count", table(name)}).out; }

  // The order of these members matters: folder_ and data_ are initialized from scratch_, and C++
  // initializes members in the order of their declaration.
  platform::testing::ScratchFolder scratch_;
  const std::string folder_ = scratch_.path();
  const std::string data_ = scratch_.file("kinds.vlr");
};

// The dump expected from the filled table. Record 2 holds ordinary values and limits, record 3
// zeros and empty values with Infinity and NaN, record 4 further limits. LINE lies over STREET and
// ZIP, so it shows STREET padded with spaces to 16 characters and ZIP straight after it.
const char kCsv[] =
    "record,ID,B,S,US,UL,F,D,AMOUNT,BORN,AT,NAME,CODE,TAG,SCORES[1],SCORES[2],SCORES[3],STREET,ZIP,LINE,NOTES,RAW,"
    "PHOTO\n"
    "2,1,255,-32768,65535,4294967295,1.5,-0.1,-12345.67,2024-02-29,23:59:59.99,Zo\xC3\xAB,c-1,t\xE2\x82\xAC,1,-2,3,"
    "1 Main St,10001,1 Main St       10001,\"Line one\nline \"\"two\"\"\",AAEg/w==,iVBORw==\n"
    "3,2,0,0,0,0,Infinity,NaN,0.00,,,,,,0,0,0,,,,,,\n"
    "4,3,7,32767,1,1,3.4028235e+38,5e-324,99999.99,0001-01-01,00:00:00.00,ada,,x,-2147483648,2147483647,0,"
    "2 High St,SW1,2 High St       SW1,,,AA==\n";

// Goes through CSV in record order, JSON in the order of one key and text backwards along another,
// then CSV once more in the table's own encoding.
TEST_F(KindsTool, DumpsEveryKindInEveryFormat) {
  ToolRun csv = run({"dump", table(), "--format", "csv"});
  EXPECT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.out, kCsv);

  // Infinity and NaN appear as strings because JSON has no such numbers. An empty date or time is
  // null, while an empty string stays "". AMOUNT keeps its two decimals even for zero.
  ToolRun json = run({"dump", table(), "--key", "BY_ID", "--json"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out,
            "[\n"
            "  {\"record\": 2, \"ID\": 1, \"B\": 255, \"S\": -32768, \"US\": 65535, \"UL\": 4294967295, \"F\": 1.5, "
            "\"D\": -0.1, \"AMOUNT\": -12345.67, \"BORN\": \"2024-02-29\", \"AT\": \"23:59:59.99\", \"NAME\": "
            "\"Zo\xC3\xAB\", \"CODE\": \"c-1\", \"TAG\": \"t\xE2\x82\xAC\", \"SCORES\": [1, -2, 3], \"STREET\": "
            "\"1 Main St\", \"ZIP\": \"10001\", \"LINE\": \"1 Main St       10001\", \"NOTES\": \"Line one\\nline "
            "\\\"two\\\"\", \"RAW\": \"AAEg/w==\", \"PHOTO\": \"iVBORw==\"},\n"
            "  {\"record\": 3, \"ID\": 2, \"B\": 0, \"S\": 0, \"US\": 0, \"UL\": 0, \"F\": \"Infinity\", \"D\": \"NaN\", "
            "\"AMOUNT\": 0.00, \"BORN\": null, \"AT\": null, \"NAME\": \"\", \"CODE\": \"\", \"TAG\": \"\", \"SCORES\": "
            "[0, 0, 0], \"STREET\": \"\", \"ZIP\": \"\", \"LINE\": \"\", \"NOTES\": \"\", \"RAW\": \"\", \"PHOTO\": "
            "\"\"},\n"
            "  {\"record\": 4, \"ID\": 3, \"B\": 7, \"S\": 32767, \"US\": 1, \"UL\": 1, \"F\": 3.4028235e+38, \"D\": "
            "5e-324, \"AMOUNT\": 99999.99, \"BORN\": \"0001-01-01\", \"AT\": \"00:00:00.00\", \"NAME\": \"ada\", "
            "\"CODE\": \"\", \"TAG\": \"x\", \"SCORES\": [-2147483648, 2147483647, 0], \"STREET\": \"2 High St\", "
            "\"ZIP\": \"SW1\", \"LINE\": \"2 High St       SW1\", \"NOTES\": \"\", \"RAW\": \"\", \"PHOTO\": "
            "\"AA==\"}\n"
            "]\n");

  // Walking BY_NAME backwards from B gives "ada" and then the empty name, and leaves out the name
  // that begins with Z. That "ada" lies below "B" shows that the key ignores case. The text form
  // gives the size of RAW and PHOTO in place of their bytes.
  ToolRun text = run({"dump", table(), "--key", "BY_NAME", "--from", "B", "--reverse"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out,
            "record=4 ID=3 B=7 S=32767 US=1 UL=1 F=3.4028235e+38 D=5e-324 AMOUNT=99999.99 BORN=\"0001-01-01\" "
            "AT=\"00:00:00.00\" NAME=\"ada\" CODE=\"\" TAG=\"x\" SCORES[1]=-2147483648 SCORES[2]=2147483647 "
            "SCORES[3]=0 STREET=\"2 High St\" ZIP=\"SW1\" LINE=\"2 High St       SW1\" NOTES=\"\" RAW=<0 bytes> "
            "PHOTO=<1 byte>\n"
            "record=3 ID=2 B=0 S=0 US=0 UL=0 F=Infinity D=NaN AMOUNT=0.00 BORN= AT= NAME=\"\" CODE=\"\" TAG=\"\" "
            "SCORES[1]=0 SCORES[2]=0 SCORES[3]=0 STREET=\"\" ZIP=\"\" LINE=\"\" NOTES=\"\" RAW=<0 bytes> "
            "PHOTO=<0 bytes>\n");

  // With raw encoding the characters come out as single Windows-1252 bytes: 0xEB for the e with
  // diaeresis and 0x80 for the euro sign, which take two and three bytes in UTF-8.
  ToolRun raw = run({"dump", table(), "--format", "csv", "--encoding", "raw"});
  EXPECT_NE(raw.out.find(",Zo\xEB,c-1,t\x80,"), std::string::npos) << raw.out;
}

// A dump must be valid input for import. The copy has the same fields and starts empty, so what it
// holds afterwards came from the dump.
TEST_F(KindsTool, ImportsItsOwnDumpExactly) {
  ASSERT_EQ(vlrtool::testing::make_kinds_table(data_, "COPY", false), 0);
  for (const char* format : {"csv"}) {
    ToolRun dumped = run({"dump", table(), "--format", format});
    // The dump has a record column and the overlay LINE beside the fields. Import takes both: LINE
    // passes because it agrees with the STREET and ZIP of the same row.
    ToolRun imported = run({"import", table("COPY"), "--from", csv(dumped.out)});
    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.out, "3 records added\n");
  }
  // Comparing along three keys checks the order of the copy's key entries as well as its values.
  // Record numbers are taken out first, since the two tables number their records separately.
  for (const char* key : {"BY_ID", "BY_NAME", "BY_ZIP"}) {
    const std::string original = run({"dump", table(), "--format", "csv", "--key", key}).out;
    const std::string copy = run({"dump", table("COPY"), "--format", "csv", "--key", key}).out;
    EXPECT_EQ(without_record_numbers(copy), without_record_numbers(original)) << key;
  }
  EXPECT_EQ(run({"check", data_}).status, 0);
}

// Runs one bad input after another against the same table and looks for the part of the message
// that names the place and the reason.
TEST_F(KindsTool, ImportRefusesWhatTheTableCannotHold) {
  struct Case {
    std::string csv;
    const char* message;
  };
  const Case cases[] = {
      {"ID,NAME\n5\n", "line 2: too few values: 1 where the header names 2"},
      {"ID\n5,6\n", "line 2: too many values: 2 where the header names 1"},
      {"ID,B\n5,256\n", "line 2, column B: out of range: a whole number from 0 to 255"},
      {"ID,S\n5,-32769\n", "column S: out of range: a whole number from -32768 to 32767"},
      {"ID,US\n5,-1\n", "column US: out of range"},
      {"ID,UL\n5,4294967296\n", "column UL: out of range: a whole number from 0 to 4294967295"},
      {"ID\n2147483648\n", "column ID: out of range"},
      {"ID\n12abc\n", "column ID: not a whole number"},
      // A number is read as a dump writes it: no sign of plus, no spaces around.
      {"ID\n+900001\n", "column ID: not a whole number"},
      {"ID\n 900001\n", "column ID: not a whole number"},
      {"ID,UL\n5,900001 \n", "column UL: not a whole number"},
      {"ID,D\n5,+1.5\n", "column D: not a number for a DOUBLE"},
      {"ID,D\n5, 1.5\n", "column D: not a number for a DOUBLE"},
      {"ID,AMOUNT\n5,+1.50\n", "column AMOUNT: not a number for a DECIMAL(7,2)"},
      {"ID,BORN\n5, 2024-02-29\n", "column BORN: not a date"},
      {"ID\n\n7\n8,\n", "line 4: too many values"},
      {"ID,S\n5,\n", "column S: not a number"},
      {"ID,F\n5,1e300\n", "column F: out of range for a FLOAT (magnitudes from 1e-45 to 3.4028235e+38)"},
      {"ID,F\n5,1e-50\n", "column F: out of range for a FLOAT"},
      {"ID,D\n5,1e400\n", "column D: out of range for a DOUBLE"},
      {"ID,D\n5,0x10\n", "column D: not a number for a DOUBLE"},
      {"ID,AMOUNT\n5,1.234\n", "column AMOUNT: more than 2 decimal places for a DECIMAL(7,2)"},
      {"ID,AMOUNT\n5,123456.00\n", "column AMOUNT: out of range: more digits than a DECIMAL(7,2) holds"},
      {"ID,BORN\n5,2023-02-29\n", "column BORN: not a date (YYYY-MM-DD"},
      {"ID,BORN\n5,29/02/2024\n", "column BORN: not a date"},
      {"ID,AT\n5,24:00\n", "column AT: not a time (hh:mm:ss.cc"},
      {"ID,AT\n5,12:00:00.123\n", "column AT: not a time"},
      {"ID,NAME\n5,Thirteen char\n", "column NAME: longer than the 12 characters a STRING of this size holds"},
      {"ID,CODE\n5,eightchr\n", "column CODE: longer than the 7 characters a CSTRING"},
      {"ID,TAG\n5,sixchr\n", "column TAG: longer than the 5 characters a PSTRING"},
      {"ID,SCORES[4]\n5,1\n", "line 1: no field or memo SCORES[4]"},
      {"ID,NOTES\n5,\"" + std::string(101, 'n') + "\"\n", "column NOTES: longer than the 100 characters the memo holds"},
      {"ID,RAW\n5,not base64!\n", "column RAW: not base64"},
      {"ID,NAME\n5,\"open\n", "line 2: a quoted value is not closed before the end of the input"},
      {"ID,NAME\n5,ab\"c\n", "line 2: a quote inside a value that does not begin with one"},
      {"ID,NAME\n5,\xFFok\n", "column NAME: not UTF-8 (the byte 0xFF at 1)"},
      {"ID,NAME\n5,\xE2\x98\x85\n", "column NAME: \"\xE2\x98\x85\" (U+2605) at character 1 is not in the table's character set (Windows-1252); "
                              "--unmappable replace writes \"?\" in its place"},
      {"ID,STREET,ZIP,LINE\n5,a,b,xyz\n", "column LINE: disagrees with the fields it lies over, which give \"a               b\""},
      {"ID,ID\n5,5\n", "line 1: ID is given twice"},
      {"ID\n1\n", "line 2: duplicate key"},
      {"", "line 1: no header line"},
  };
  for (const Case& c : cases) {
    ToolRun r = run({"import", table(), "--from", csv(c.csv)});
    EXPECT_EQ(r.status, 1) << c.csv;
    // A search and not a comparison, because the message also carries the name of the input, and
    // some cases give only its beginning.
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.csv << "\n" << r.err;
  }
  // Three records from the start and the row with ID 7 make four; a higher count would mean that a
  // refused row was stored.
  EXPECT_EQ(count(), "4\n");  // the good row of "ID\n\n7\n8,\n" (a blank line is passed over)
}

TEST_F(KindsTool, RowsBeforeARefusedOneStayAdded) {
  ToolRun r = run({"import", table(), "--from", csv("ID,LINE\n10,abc             12345\n11,x\nnot a row\n12,y\n")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("in.csv line 4: too few values"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "2 records added\n");
  // An overlay given alone is written: its bytes are the fields under it.
  ToolRun ten = run({"dump", table(), "--key", "BY_ID", "--from", "10", "--format", "csv"});
  // LINE is cut as its fields lie: the first 16 characters give STREET "abc" without its padding,
  // and the rest gives ZIP "12345".
  EXPECT_NE(ten.out.find(",abc,12345,abc             12345,"), std::string::npos) << ten.out;
  EXPECT_EQ(count(), "5\n");
}

// Checks that import can read its rows from standard input, which cannot be rewound when it is a
// pipe, with far more rows than the other tests use.
TEST_F(KindsTool, ImportsManyRowsFromAPipe) {
  std::string rows = "ID,NAME,BORN\n";
  // IDs run from 100 to 20099 without a repeat, so no row is refused as a duplicate.
  for (int i = 0; i < 20000; ++i) rows += std::to_string(100 + i) + ",n" + std::to_string(i) + ",2001-01-01\n";
  // Both ways to name standard input get the same rows. Each has a table of its own, because a
  // second import into the first table would meet IDs it already holds.
  const std::pair<const char*, const char*> pipes[] = {{"/dev/stdin", "PIPE1"}, {"-", "PIPE2"}};
  for (const auto& [from, name] : pipes) {
    ASSERT_EQ(vlrtool::testing::make_kinds_table(data_, name, false), 0);
    ToolRun r = run({"import", table(name), "--from", from}, rows);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "20000 records added\n");
    EXPECT_EQ(count(name), "20000\n");
  }
  EXPECT_EQ(run({"check", data_}).status, 0);
}

TEST_F(KindsTool, AnOemTableHoldsOnlyWhatBothCodePagesShare) {
  // The last argument makes the table an OEM one, whose character set the messages below call code
  // page 437.
  ASSERT_EQ(vlrtool::testing::make_kinds_table(data_, "OEM", false, true), 0);
  // The accented e and the u with diaeresis are in both code page 437 and Windows-1252, so the
  // name is accepted and must come back unchanged as UTF-8.
  ToolRun good = run({"import", table("OEM"), "--from", csv("ID,NAME\n1,\xC3\xA9t\xC3\xA9 \xC3\xBC\n")});
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_NE(run({"dump", table("OEM"), "--json"}).out.find("\"NAME\": \"\xC3\xA9t\xC3\xA9 \xC3\xBC\""),
            std::string::npos);
  // Windows-1252 has both characters and code page 437 has neither, so being in one of the two
  // sets is not enough.
  for (const char* character : {"\xE2\x82\xAC", "\xC3\x80"}) {  // the euro sign and A with grave
    ToolRun r = run({"import", table("OEM"), "--from", csv(std::string("ID,NAME\n2,") + character + "\n")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("is not in the table's character set (code page 437)"), std::string::npos) << r.err;
  }
}

TEST_F(KindsTool, ElementsOfAnArrayGroupAndNestedGroups) {
  // GRID: an array of two CELL groups, each an X, a Y and a nested group of
  // a one-character MARK; LABEL lies over the first cell.
  program::FileDeclaration d(table("GRID"));
  d.option_bits(kOptionCreate);
  const int id = d.field({.label = "ID"});
  // The dimension belongs to the group, so the fields inside it repeat with it and get the columns
  // X[1], X[2] and so on, down to MARK in the nested group.
  d.begin_group("CELL", {2});
  d.field({.label = "X", .type = host::type::kShort, .element_size = 2});
  d.field({.label = "Y", .type = host::type::kShort, .element_size = 2});
  d.begin_group("INNER");
  d.field({.label = "MARK", .type = host::type::kString, .element_size = 1});
  d.end_group();
  d.end_group();
  // Offset 4 is right behind the ID, and 5 bytes cover one cell: 2 for X, 2 for Y and 1 for MARK.
  // With X 10, Y -1 and MARK a, LABEL reads 0A 00 FF FF 61, which the dump below shows as a
  // newline, a null byte, two characters of code 0xFF in UTF-8 and the letter a. The newline is
  // why the value is quoted there.
  d.field({.label = "LABEL", .type = host::type::kString, .element_size = 5, .offset = 4});
  d.key({.name = "BY_ID", .components = {program::ascending(id)}});
  // The library must be running while the table is created. The block ends the DeclaredFile before
  // the library is ended, and both come before the tool opens the same data file.
  vlr::entry::vlr_library_start();
  {
    program::DeclaredFile file(d);
    ASSERT_EQ(file.run(host::Op::kCreate).error, 0);
  }
  vlr::entry::vlr_library_end();
  // The columns stand field by field and not cell by cell, and LABEL is left out, so its bytes
  // come from the cell's own fields.
  ToolRun imported = run({"import", table("GRID"), "--from", "-"},
                         "ID,X[1],X[2],Y[1],Y[2],MARK[1],MARK[2]\n1,10,20,-1,-2,a,b\n");
  ASSERT_EQ(imported.status, 0) << imported.err;
  // LABEL shows the first cell's bytes: X 10, Y -1 and MARK a.
  EXPECT_EQ(run({"dump", table("GRID"), "--format", "csv"}).out,
            "record,ID,X[1],X[2],Y[1],Y[2],MARK[1],MARK[2],LABEL\n"
            "6,1,10,20,-1,-2,a,b,\"\n" + std::string(1, '\0') + "\xC3\xBF\xC3\xBF" "a\"\n");
  // JSON gathers the elements of a field into one array under its plain name, including MARK from
  // the nested group; the groups themselves do not appear as objects.
  EXPECT_NE(run({"dump", table("GRID"), "--json"}).out.find("\"X\": [10, 20], \"Y\": [-1, -2], \"MARK\": [\"a\", \"b\"]"),
            std::string::npos);
}

}  // namespace
