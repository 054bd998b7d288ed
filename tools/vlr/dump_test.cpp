// Runs vlr dump, import and count on the demo's sample file.
#include <gtest/gtest.h>

#include "tool_testing.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "entry/driver.h"
#include "pagefile/fileheader.h"
#include "pagefile/pageref.h"
#include "sample.h"

namespace {

using vlrtool::testing::run_tool;
using vlrtool::testing::slurp;
using vlrtool::testing::ToolRun;

// Builds a new sample file for each test, so the records one test imports do not change the counts
// another expects. The process id in the folder's name keeps test processes that run at the same
// time apart.
class RecordCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("vlr-dump-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    sample_ = (folder_ / "sample.vlr").string();
    // The library runs in this process just to write the sample, and is ended before a test body
    // starts the tool on that file.
    vlr::entry::vlr_library_start();
    ASSERT_EQ(demo::make_sample_file(sample_), 0);
    vlr::entry::vlr_library_end();
  }
  // GoogleTest calls this even when SetUp stopped at a failed assertion, so the folder goes then
  // too.
  void TearDown() override { std::filesystem::remove_all(folder_); }

  ToolRun run(std::vector<std::string> args) { return run_tool(std::move(args), folder_.string()); }
  std::string table(const std::string& name) { return sample_ + "\\!" + name; }

  std::filesystem::path folder_;
  std::string sample_;
};

TEST_F(RecordCommands, DumpInEveryFormat) {
  struct Case {
    std::vector<std::string> arguments;
    const char* expected;
  };
  // BY_NAME ignores case: by bytes, "alan" and "edsger" would come after "Grace". BY_BORN runs
  // from the latest date to the earliest. In the last case "NEW" sorts just before "New York", so
  // walking backwards from it leaves both New York records out and gives London, London,
  // Eindhoven, with the tied London records as 3, then 2. PHOTO is a byte count in text and base64
  // elsewhere: <3 bytes> and AP8Q are the same value.
  const Case cases[] = {
      {{"--key", "BY_NAME"},
       "record=2 ID=1 NAME=\"Ada\" CITY=\"London\" BORN=\"1815-12-10\" NOTES=\"Wrote the first program.\" PHOTO=<6 bytes>\n"
       "record=3 ID=2 NAME=\"alan\" CITY=\"London\" BORN=\"1912-06-23\" NOTES=\"Asked whether machines can think.\" PHOTO=<3 bytes>\n"
       "record=6 ID=5 NAME=\"Barbara\" CITY=\"New York\" BORN=\"1939-11-20\" NOTES=\"Substitution, \\\"the principle\\\".\" PHOTO=<2 bytes>\n"
       "record=5 ID=4 NAME=\"edsger\" CITY=\"Eindhoven\" BORN=\"1930-05-11\" NOTES=\"\" PHOTO=<1 byte>\n"
       "record=4 ID=3 NAME=\"Grace\" CITY=\"New York\" BORN=\"1906-12-09\" NOTES=\"Found a moth in the relay.\" PHOTO=<2 bytes>\n"},
      {{"--key", "BY_BORN", "--format", "csv"},
       "record,ID,NAME,CITY,BORN,NOTES,PHOTO\n"
       "6,5,Barbara,New York,1939-11-20,\"Substitution, \"\"the principle\"\".\",Qkw=\n"
       "5,4,edsger,Eindhoven,1930-05-11,,AQ==\n"
       "3,2,alan,London,1912-06-23,Asked whether machines can think.,AP8Q\n"
       "4,3,Grace,New York,1906-12-09,Found a moth in the relay.,R0g=\n"
       "2,1,Ada,London,1815-12-10,Wrote the first program.,iVBORwAB\n"},
      {{"--key", "BY_CITY", "--from", "NEW", "--reverse", "--format", "json"},
       "[\n"
       "  {\"record\": 3, \"ID\": 2, \"NAME\": \"alan\", \"CITY\": \"London\", \"BORN\": \"1912-06-23\", "
       "\"NOTES\": \"Asked whether machines can think.\", \"PHOTO\": \"AP8Q\"},\n"
       "  {\"record\": 2, \"ID\": 1, \"NAME\": \"Ada\", \"CITY\": \"London\", \"BORN\": \"1815-12-10\", "
       "\"NOTES\": \"Wrote the first program.\", \"PHOTO\": \"iVBORwAB\"},\n"
       "  {\"record\": 5, \"ID\": 4, \"NAME\": \"edsger\", \"CITY\": \"Eindhoven\", \"BORN\": \"1930-05-11\", "
       "\"NOTES\": \"\", \"PHOTO\": \"AQ==\"}\n"
       "]\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"dump", table("PEOPLE")};
    args.insert(args.end(), c.arguments.begin(), c.arguments.end());
    ToolRun r = run(args);
    EXPECT_EQ(r.status, 0) << c.arguments[1] << r.err;
    EXPECT_EQ(r.out, c.expected) << c.arguments[1];
  }
  // Without a key the rows come in record-number order. The numbers are not counted per table:
  // PEOPLE holds 2 to 6, CITIES 8 to 10, and the next records added to PEOPLE get 11 and 12.
  ToolRun cities = run({"dump", table("CITIES"), "--format", "csv"});
  EXPECT_EQ(cities.out, "record,CODE,NAME,POPULATION\n8,LON,London,8982000\n9,NYC,New York,8336000\n10,EIN,Eindhoven,235000\n");
}

TEST_F(RecordCommands, ImportStopsAtTheFirstBadLine) {
  const std::string csv = (folder_ / "more.csv").string();
  std::ofstream(csv) << "ID,NAME,CITY,BORN,NOTES,PHOTO\n"
                        "6,Donald,Stanford,1938-01-10,\"Volume one, two, three\",VEFPQ1A=\n"
                        "7,Niklaus,Zurich,1934-02-15,,\n"
                        "8,Frances,Boston,not a date,,\n"
                        "9,John,Princeton,1903-12-28,,\n";
  ToolRun r = run({"import", table("PEOPLE"), "--from", csv});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("line 4, column BORN: not a date"), std::string::npos) << r.err;
  EXPECT_EQ(run({"count", table("PEOPLE")}).out, "7\n");
  // Starting at ID 6 skips the five sample people, so the output is exactly the rows the stopped
  // import kept.
  ToolRun knuth = run({"dump", table("PEOPLE"), "--key", "BY_ID", "--from", "6", "--format", "csv"});
  EXPECT_EQ(knuth.out,
            "record,ID,NAME,CITY,BORN,NOTES,PHOTO\n"
            "11,6,Donald,Stanford,1938-01-10,\"Volume one, two, three\",VEFPQ1A=\n"
            "12,7,Niklaus,Zurich,1934-02-15,,\n");

  std::ofstream(csv) << "ID,NAME\n10,Ken\n1,Again\n";
  ToolRun duplicate = run({"import", table("PEOPLE"), "--from", csv});
  EXPECT_EQ(duplicate.status, 1);
  EXPECT_NE(duplicate.err.find("line 3: duplicate key"), std::string::npos) << duplicate.err;
  EXPECT_EQ(run({"count", table("PEOPLE")}).out, "8\n");
  // Two imports that stopped midway must still leave a file that passes the check.
  EXPECT_EQ(run({"check", sample_}).status, 0);
}

TEST_F(RecordCommands, ClearErrors) {
  ToolRun missing = run({"dump", table("NOBODY")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("no table NOBODY"), std::string::npos) << missing.err;
  ToolRun no_key = run({"dump", table("PEOPLE"), "--key", "NOPE"});
  EXPECT_EQ(no_key.status, 1);
  // A missing operand is a mistake in usage and gives 2, while a table or key that is not there
  // gives 1.
  EXPECT_EQ(run({"count"}).status, 2);
}

// Pages that traded places are each sound, but lie where they do not
// belong: a read that meets one stops with the corruption, and the command
// fails rather than answer with records missing.
TEST_F(RecordCommands, PagesOutOfPlaceFailTheCommandsThatReadThem) {
  const std::string csv = (folder_ / "many.csv").string();
  {
    std::ofstream out(csv);
    out << "ID,NAME\n";
    // Long names over 1500 rows are meant to spread the records and the key over several pages,
    // which the check on moved confirms. Counting from 100000 gives every name the same length.
    for (int i = 0; i < 1500; ++i) out << i << ",name" << 100000 + i << std::string(40, 'x') << "\n";
  }
  const std::string many = (folder_ / "many").string() + "\\!T";
  ASSERT_EQ(run({"create", many, "--from", csv, "--key", "NAME"}).status, 0);
  ASSERT_EQ(run({"import", many, "--from", csv}).status, 0);
  // Every region of two pages or more turns round by one page.
  const std::string path = (folder_ / "many.VLR").string();
  std::string bytes = slurp(path);
  vlr::pagefile::FileHeader header;
  // The header is read from the bytes in memory, before they change, to learn where the region of
  // each size class starts and ends.
  std::memcpy(header.bytes(), bytes.data(), vlr::pagefile::kFileHeaderSize);
  int moved = 0;
  for (int size_class = 1; size_class <= vlr::pagefile::kLargestSizeClass; ++size_class) {
    const std::size_t size = static_cast<std::size_t>(size_class) * vlr::pagefile::kPageUnit;
    const std::size_t start = vlr::pagefile::home_offset(static_cast<vlr::pagefile::PageRef>(header.region_start(size_class)));
    const std::size_t end = vlr::pagefile::home_offset(static_cast<vlr::pagefile::PageRef>(header.region_end(size_class)));
    // With a single page the rotation would change nothing, and with an empty region start + size
    // would lie past the end, which std::rotate does not allow.
    if (end - start < 2 * size) continue;
    // Pages A B C become B C A. The bytes within each page stay as they were, so only a page's
    // place can give it away.
    std::rotate(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                bytes.begin() + static_cast<std::ptrdiff_t>(start + size),
                bytes.begin() + static_cast<std::ptrdiff_t>(end));
    ++moved;
  }
  ASSERT_GT(moved, 0);
  // The temporary stream closes at the end of this statement, so the whole file is written before
  // the tool opens it.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  // The three commands take different ways through the file: by the key, by record number, and
  // counting. A dump may have printed rows before it meets a misplaced page, so the test looks at
  // the status and the error text, not at the output.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"dump", many, "--key", "BY_NAME"}, {"dump", many}, {"count", many}}) {
    const ToolRun r = run(args);
    EXPECT_EQ(r.status, 1) << args[0] << ": " << r.out.size() << " bytes out";
    EXPECT_NE(r.err.find("corruption"), std::string::npos) << r.err;
  }
}

TEST_F(RecordCommands, HelpGoesToStandardOutput) {
  // Help asked for is a success even where a required operand is absent, as in "dump --help".
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"help"}, {"dump", "--help"},
                                              {"import", "-h"}, {"tables", "--help"}}) {
    ToolRun r = run(args);
    EXPECT_EQ(r.status, 0) << args[0];
    EXPECT_NE(r.out.find("usage: vlr"), std::string::npos) << args[0];
    EXPECT_EQ(r.err, "");
  }
  // A mistake in usage keeps standard output empty, so a program reading it never takes the usage
  // text for data. The checks print no args[0] here because the first list is empty.
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"nonsense"}, {"dump", "--bad"}}) {
    ToolRun r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("usage: vlr"), std::string::npos);
  }
}

}  // namespace
