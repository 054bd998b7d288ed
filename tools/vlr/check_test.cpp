// Runs the real vlr program's check and records commands on data files
// written here through the record tree, whole and damaged.
#include <gtest/gtest.h>

#include "tool_testing.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "pagefile/corruption.h"
#include "pagefile/osfile.h"
#include "pagefile/pagefile.h"
#include "pagefile/pageimage.h"
#include "pagefile/sharing.h"
#include "tree/recordtree.h"

namespace {

using vlrtool::testing::run_tool;
using vlrtool::testing::slurp;
using vlrtool::testing::ToolRun;

void spill(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string hex(const std::string& bytes) {
  std::string out;
  char digits[3];
  for (unsigned char c : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", c);
    out += digits;
  }
  return out;
}

class CheckToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "vlr-check-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    data_ = folder_ + "/data.vlr";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  ToolRun run(std::vector<std::string> args) { return run_tool(std::move(args), folder_); }

  // A committed data file holding these records.
  void write_file(const std::map<std::string, std::string>& records) {
    vlr::install_corruption_reporter(&vlr::thread_file_error_reporter());
    vlr::PageFile file;
    ASSERT_EQ(vlr::open_page_file(file, data_.c_str(), vlr::kOpenCreate | vlr::kOpenDirect | 0x02,
                                  nullptr),
              0);
    vlr::begin_update(file);
    vlr::RecordTree tree(file);
    for (const auto& [key, data] : records) {
      vlr::StoredRecord* record = vlr::new_record(static_cast<std::uint32_t>(key.size()),
                                                  static_cast<std::uint32_t>(data.size()));
      std::memcpy(record->bytes(), key.data(), key.size());
      std::memcpy(record->data(), data.data(), data.size());
      tree.insert(record);
    }
    ASSERT_EQ(vlr::end_update(file), 0);
    vlr::close_page_file(file);
  }

  std::map<std::string, std::string> many_records(int count) {
    std::map<std::string, std::string> records;
    for (int i = 0; i < count; ++i) {
      char key[16];
      std::snprintf(key, sizeof key, "k%06d", i);
      records[key] = std::string(static_cast<std::size_t>(i % 200), static_cast<char>('a' + i % 26));
    }
    return records;
  }

  std::string folder_;
  std::string data_;
};

TEST_F(CheckToolTest, ASoundFileIsOk) {
  write_file(many_records(2000));
  ToolRun r = run({"check", data_});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "ok\n");
}

TEST_F(CheckToolTest, ADamagedFileListsItsProblemsByPage) {
  write_file(many_records(2000));
  std::string bytes = slurp(data_);
  // The first page's stored length no longer fits its block.
  bytes[vlr::kFileHeaderSize + vlr::kPageStoredLengthAt + 1] ^= 0x40;
  spill(data_, bytes);
  ToolRun r = run({"check", data_});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("page 0: stored length"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(corruption 1477)"), std::string::npos) << r.out;
}

TEST_F(CheckToolTest, NotADataFileExits2) {
  spill(data_, std::string(1000, 'q'));
  for (const char* command : {"check", "records"}) {
    ToolRun r = run({command, data_});
    EXPECT_EQ(r.status, 2) << command;
    EXPECT_NE(r.err.find("not a data file"), std::string::npos) << r.err;
  }
  EXPECT_EQ(run({"check", folder_ + "/missing.vlr"}).status, 2);
  EXPECT_EQ(run({"check"}).status, 2);
}

TEST_F(CheckToolTest, RecordsInKeyOrderWithoutTheMinimumRecord) {
  const std::string binary_key("\x00\x00\x01\x02\xf3", 5);
  write_file({{"AB", "x"}, {"ABC", ""}, {binary_key, std::string("\x00\xff", 2)}});
  ToolRun r = run({"records", data_});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "5 7 00000102f3 00ff\n"
                   "2 3 4142 78\n"
                   "3 3 414243 -\n");
}

TEST_F(CheckToolTest, RecordsFromAKeyUpToALimit) {
  const auto records = many_records(3000);
  write_file(records);
  ToolRun r = run({"records", data_, "--from", hex("k001500"), "--limit", "3"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string expected;
  for (const char* key : {"k001500", "k001501", "k001502"}) {
    const std::string& data = records.at(key);
    expected += "7 " + std::to_string(7 + data.size()) + " " + hex(key) + " " +
                (data.empty() ? "-" : hex(data)) + "\n";
  }
  EXPECT_EQ(r.out, expected);
  // Every record, in order.
  r = run({"records", data_});
  std::size_t lines = 0;
  for (char c : r.out) lines += c == '\n';
  EXPECT_EQ(lines, records.size());
  EXPECT_EQ(run({"records", data_, "--limit", "0"}).out, "");
}

TEST_F(CheckToolTest, RecordsRefusesBadArguments) {
  write_file({{"a", "b"}});
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"records", data_, "--from", "abc"},
           {"records", data_, "--from", "zz"},
           {"records", data_, "--limit", "-1"},
           {"records", data_, "--limit"},
           {"records", data_, "extra"},
       }) {
    EXPECT_EQ(run(args).status, 2) << args[2];
  }
}

}  // namespace
