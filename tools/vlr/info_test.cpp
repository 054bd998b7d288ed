// Runs the real vlr program on data files written here and on junk.
#include <gtest/gtest.h>

#include "tool_testing.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "pagefile/fileheader.h"
#include "pagefile/osfile.h"
#include "pagefile/pagefile.h"
#include "pagefile/sharing.h"

namespace {

using vlrtool::testing::run_tool;
using vlrtool::testing::slurp;
using vlrtool::testing::ToolRun;

// Gives each test its own temporary folder, in which it writes data files or junk before it runs
// the tool on them.
class InfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "vlr-info-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable buffer that ends in a
    // null byte; the finished name is read back from that buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    folder = name.data();
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  std::string file(const std::string& name) const { return folder + "/" + name; }

  ToolRun run(std::vector<std::string> args) { return run_tool(std::move(args), folder); }

  void write_raw(const std::string& path, const std::string& bytes) {
    // The stream is a temporary and closes at the end of this statement, so the bytes have reached
    // the file before the tool opens it.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  // A data file with a header and its regions' pages (filled with 0xB0).
  std::string write_data_file() {
    // The file is a 512-byte header followed by 11 units of 256 bytes, 3328 bytes in total. The
    // tests expect this number both as the logical end and as the operating-system length.
    vlr::pagefile::FileHeader header;
    header.set_signature();
    // Start and end are equal, and the expected text has no note about a pending journal.
    header.set_journal_start(4608);
    header.set_journal_end(4608);
    header.set_number(41);
    header.set_change_counter(6);
    header.set_root(2);
    // Puts empty regions at unit 0 up to region 2 and at unit 6 from region 3 on; the lines below
    // then open regions 2 and 5. The regions must follow one another without a gap, each starting
    // where the one before it ends.
    for (int i = 0; i < vlr::pagefile::kRegionCount; ++i) {
      std::uint32_t at = i <= 1 ? 0 : (i == 2 ? 0 : 6);
      header.set_region_start(i, at);
      header.set_region_end(i, at);
    }
    header.set_region_end(2, 6);  // three pages of two units
    // Five units in region 5 make exactly one page.
    header.set_region_start(5, 6);
    header.set_region_end(5, 11);
    // The regions behind region 5 have to move up to its end at 11, or they would start before it
    // ends.
    for (int i = 6; i < vlr::pagefile::kRegionCount; ++i) {
      header.set_region_start(i, 11);
      header.set_region_end(i, 11);
    }
    std::string path = file("good.vlr");
    vlr::pagefile::OsFile out;
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and this method
    // answers a string.
    EXPECT_EQ(out.open(path.c_str(), vlr::pagefile::kOpenDirect | vlr::pagefile::kOpenCreate | 0x02, nullptr), platform::OsError());
    out.write(0, header.bytes(), 512);
    std::vector<std::uint8_t> pages(11 * 256, 0xB0);
    out.write(512, pages.data(), static_cast<std::uint32_t>(pages.size()));
    return path;
  }

  std::string folder;
};

// Regions 2 and 5 are the ones with unequal bounds, so they alone get a line: 6 / 2 = 3 pages and
// 5 / 5 = 1 page.
TEST_F(InfoTest, ReadableLines) {
  std::string path = write_data_file();
  ToolRun r = run({"info", path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "file: " + path + "\n"
            "signature: vElN\n"
            "journal start: 4608\n"
            "journal end: 4608\n"
            "number counter: 41\n"
            "change counter: 6\n"
            "root: 2\n"
            "region 2: start 0, end 6, pages 3\n"
            "region 5: start 6, end 11, pages 1\n"
            "logical end: 3328\n"
            "operating-system length: 3328\n");
}

// The same file as above, so the numbers must match the readable form. The option stands before
// the file name here, while the junk test puts it after.
TEST_F(InfoTest, OneJsonObject) {
  std::string path = write_data_file();
  ToolRun r = run({"info", "--json", path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"file\": \"" + path + "\", \"signature\": \"vElN\", \"journal_start\": 4608, "
            "\"journal_end\": 4608, \"number_counter\": 41, \"change_counter\": 6, \"root\": 2, "
            "\"regions\": [{\"class\": 2, \"start\": 0, \"end\": 6, \"pages\": 3}, "
            "{\"class\": 5, \"start\": 6, \"end\": 11, \"pages\": 1}], "
            "\"logical_end\": 3328, \"os_length\": 3328}\n");
}

// A file as the page file's own commit leaves it: the root page in its
// region, no journal pending.
TEST_F(InfoTest, FileWrittenByACommit) {
  std::string path = file("committed.vlr");
  {
    // The inner scope ends the PageFile before the tool opens the same path.
    vlr::pagefile::PageFile data;
    ASSERT_EQ(vlr::pagefile::open_page_file(data, path.c_str(), vlr::pagefile::kOpenDirect | vlr::pagefile::kOpenCreate | 0x02, nullptr), 0);
    vlr::pagefile::begin_update(data);
    // Asking for the root page inside the update is what gives the commit a page to write: one
    // page of one unit in region 1, hence a logical end of 512 + 256 = 768.
    data.root_page();
    ASSERT_EQ(vlr::pagefile::end_update(data), 0);
    vlr::pagefile::close_page_file(data);
  }
  ToolRun r = run({"info", path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("signature: vElN\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("region 1: start 0, end 1, pages 1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("root: 0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("logical end: 768\n"), std::string::npos) << r.out;
}

TEST_F(InfoTest, JunkIsNotADataFile) {
  std::string good = slurp(write_data_file());
  // The fixed seed gives the same noise on each run, so a failure can be repeated.
  std::mt19937 random(3);
  std::string noise(4096, '\0');
  for (auto& c : noise) c = static_cast<char>(random());
  std::string signed_noise = noise;
  signed_noise.replace(14, 4, "vElN");  // a signature over random bounds still reads
  write_raw(file("empty.vlr"), "");
  // Cut inside the 512-byte header, so the file is neither empty nor complete.
  write_raw(file("short.vlr"), good.substr(0, 300));
  write_raw(file("noise.vlr"), noise);
  write_raw(file("signed.vlr"), signed_noise);
  std::filesystem::create_directory(file("folder.vlr"));

  // The signed noise must succeed although its bounds are random, which takes both printers
  // through regions that make little sense.
  struct {
    std::string path;
    int status;
  } cases[] = {
      {file("empty.vlr"), 1},  {file("short.vlr"), 1},  {file("noise.vlr"), 1},
      {file("folder.vlr"), 1}, {file("missing.vlr"), 1}, {file("signed.vlr"), 0},
  };
  for (const auto& c : cases) {
    // The empty string stands for no option; the test of its first character below keeps it out of
    // the arguments.
    for (const char* json : {"", "--json"}) {
      std::vector<std::string> args = {"info", c.path};
      if (*json) args.push_back(json);
      ToolRun r = run(args);
      EXPECT_EQ(r.status, c.status) << c.path << " " << r.err;
      // A refusal must leave standard output empty even with --json, so that a reader of the
      // output gets no half-written object.
      if (c.status == 1) {
        EXPECT_EQ(r.out, "") << c.path;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find("not a data file"), std::string::npos) << r.err;
      }
    }
  }
  EXPECT_FALSE(std::filesystem::exists(file("missing.vlr"))) << "looking must not create the file";
}

// Wrong usage has status 2, which sets it apart from status 1 for a file that is not a data file.
TEST_F(InfoTest, BadUsage) {
  EXPECT_EQ(run({"info"}).status, 2);
  EXPECT_EQ(run({"info", "a", "b"}).status, 2);
}

}  // namespace
