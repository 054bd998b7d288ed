// Runs vlr recover on damaged copies of a data file that holds every field
// kind, text memos, BLOBs and a table of many pages: every stored record of
// a page the damage left alone comes across byte for byte (key entries and
// counters are built again rather than copied), and the new file passes
// vlr check.
#include <gtest/gtest.h>

#include "tool_testing.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "entry/driver.h"
#include "kinds_testing.h"
#include "pagefile/corruption.h"
#include "pagefile/fileheader.h"
#include "pagefile/osfile.h"
#include "pagefile/pageimage.h"
#include "pagefile/pagerecords.h"
#include "sample.h"

namespace {

using vlrtool::testing::run_tool;
using vlrtool::testing::slurp;
using vlrtool::testing::ToolRun;

// Record kinds that vlr recover writes anew instead of copying.
constexpr unsigned char kMetadata = 246;
constexpr unsigned char kLastKeyEntry = 242;
constexpr unsigned char kDefinition = 250;

struct Page {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::vector<std::string> records;  // as vlr records prints them
  std::set<std::uint32_t> tables;    // whose name or definition it holds
};

std::string hex(const std::uint8_t* bytes, std::size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  if (length == 0) out = "-";
  for (std::size_t i = 0; i < length; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

// Whether vlr recover copies a record of this key as it stands.
bool copied(const vlr::pagefile::StoredRecord& record) {
  if (record.key_length == 0) return false;
  if (record.bytes()[0] >= 254 || record.key_length < 5) return true;
  const std::uint8_t type = record.bytes()[4];
  return type != kMetadata && type > kLastKeyEntry;
}

// The leaf pages of an undamaged file, each with its copied records in the
// form vlr records prints them.
std::vector<Page> leaf_pages(const std::string& path) {
  vlr::pagefile::OsFile file;
  EXPECT_TRUE(file.open(path.c_str(), 0x40, nullptr).ok());
  vlr::pagefile::FileHeader header;
  EXPECT_EQ(file.read(0, header.bytes(), vlr::pagefile::kFileHeaderSize), vlr::pagefile::kFileHeaderSize);
  std::vector<Page> pages;
  vlr::pagefile::StoredRecord* empty = vlr::pagefile::new_empty_tree();
  vlr::pagefile::PageScratch scratch;
  for (int i = 1; i <= vlr::pagefile::kLargestSizeClass; ++i) {
    const std::uint32_t size = static_cast<std::uint32_t>(i) * vlr::pagefile::kPageUnit;
    for (std::uint32_t ref = header.region_start(i); ref < header.region_end(i); ref += static_cast<std::uint32_t>(i)) {
      Page page{.offset = vlr::pagefile::home_offset(static_cast<vlr::pagefile::PageRef>(ref)), .size = size, .records = {}, .tables = {}};
      std::vector<std::uint8_t> block(size);
      EXPECT_EQ(file.read(page.offset, block.data(), size), size);
      const vlr::pagefile::DecodedPage decoded = vlr::pagefile::decode_page_image(block.data(), size, empty, scratch);
      for (vlr::pagefile::StoredRecord* r = vlr::pagefile::first_record(decoded.records); r != nullptr; r = vlr::pagefile::next_record(r)) {
        if (!copied(*r)) continue;
        const std::uint8_t* key = r->bytes();
        if (key[0] == 254 || (key[0] < 254 && key[4] == kDefinition)) {
          const std::uint8_t* number = key[0] == 254 ? r->data() : key;
          page.tables.insert(static_cast<std::uint32_t>(number[0]) << 24 | number[1] << 16 | number[2] << 8 | number[3]);
        }
        page.records.push_back(std::to_string(r->key_length) + " " + std::to_string(r->total_length) + " " +
                               hex(r->bytes(), r->key_length) + " " + hex(r->data(), r->data_length()));
      }
      vlr::pagefile::free_tree(decoded.records);
      if (decoded.level == 0) pages.push_back(std::move(page));
    }
  }
  vlr::pagefile::free_empty_tree(empty);
  file.close();
  return pages;
}

// The table a record line of vlr records belongs to: the first four key
// bytes, or for a table's name record its data.
std::uint32_t table_of(const std::string& line) {
  std::istringstream in(line);
  std::string key_length, total_length, key, data;
  in >> key_length >> total_length >> key >> data;
  const std::string& number = key.compare(0, 2, "fe") == 0 ? data : key;
  return static_cast<std::uint32_t>(std::stoul(number.substr(0, 8), nullptr, 16));
}

std::set<std::string> lines_of(const std::string& text) {
  std::set<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.insert(line);
  return lines;
}

class RecoverTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                        ("vlr-recover-" + std::to_string(::getpid())));
    std::filesystem::create_directories(*folder_);
    original_ = new std::string((*folder_ / "whole.vlr").string());
    vlr::entry::vlr_library_start();
    ASSERT_EQ(demo::make_sample_file(*original_), 0);
    ASSERT_EQ(vlrtool::testing::make_kinds_table(*original_, "KINDS", true), 0);
    vlr::entry::vlr_library_end();
    std::ofstream csv(*folder_ / "many.csv");
    csv << "ID,NAME,NOTE\n";
    for (int i = 1; i <= 3000; ++i) csv << i << ",name " << i * 7919 % 3001 << ",note " << std::string(i % 90, 'x') << "\n";
    csv.close();
    const std::string many = *original_ + "\\!MANY";
    const std::string from = (*folder_ / "many.csv").string();
    ASSERT_EQ(run_tool({"create", many, "--from", from, "--key", "ID", "--key", "NAME"}, folder_->string()).status, 0);
    ASSERT_EQ(run_tool({"import", many, "--from", from}, folder_->string()).status, 0);
    pages_ = new std::vector<Page>(leaf_pages(*original_));
  }
  static void TearDownTestSuite() {
    std::filesystem::remove_all(*folder_);
    delete pages_;
    delete original_;
    delete folder_;
  }

  ToolRun run(std::vector<std::string> args) { return run_tool(std::move(args), folder_->string()); }

  // A copy of the original with the bytes [at, at + length) overwritten by
  // `with` (cut: the copy ends at `at`).
  std::string damaged_copy(const std::string& name, std::uint64_t at, std::uint64_t length, int with) {
    std::string bytes = slurp(*original_);
    if (with < 0) {
      bytes.resize(at);
    } else {
      for (std::uint64_t i = at; i < at + length && i < bytes.size(); ++i) {
        bytes[i] = with == 0x100 ? static_cast<char>(bytes[i] ^ 0x5A) : static_cast<char>(with);
      }
    }
    const std::string path = (*folder_ / name).string();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
  }

  static std::filesystem::path* folder_;
  static std::string* original_;
  static std::vector<Page>* pages_;
};

std::filesystem::path* RecoverTest::folder_ = nullptr;
std::string* RecoverTest::original_ = nullptr;
std::vector<Page>* RecoverTest::pages_ = nullptr;

TEST_F(RecoverTest, EveryRecordOfAnUndamagedPageComesAcross) {
  ASSERT_GT(pages_->size(), 8u);
  const Page& middle = (*pages_)[pages_->size() / 2];
  const Page& early = (*pages_)[1];
  // The cut falls inside the last page of the file.
  std::uint64_t cut = 0;
  for (const Page& page : *pages_) cut = std::max(cut, page.offset + 100);
  struct Case {
    const char* name;
    std::uint64_t at;
    std::uint64_t length;
    int with;  // a byte, 0x100 for flipped bits, -1 for a cut
  };
  const Case cases[] = {
      {"nothing damaged", 0, 0, 0},
      {"flipped bits in a page", middle.offset + 40, 64, 0x100},
      {"a zeroed page", early.offset, early.size, 0},
      {"a cut tail", cut, 0, -1},
      {"a lost header", 0, vlr::pagefile::kFileHeaderSize, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string damaged = damaged_copy(std::string(c.name) + ".vlr", c.at, c.length, c.with);
    const std::string recovered = (*folder_ / (std::string(c.name) + " new.vlr")).string();
    const std::string before = slurp(damaged);
    const ToolRun r = run({"recover", damaged, recovered});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(slurp(damaged), before) << "the damaged file was written";
    EXPECT_EQ(run({"check", recovered}).status, 0);
    const std::set<std::string> found = lines_of(run({"records", recovered}).out);
    // A table whose name or definition was on a damaged page cannot come
    // across; every other record of an undamaged page must.
    const std::uint64_t damage_end = c.with < 0 ? ~0ull : c.at + c.length;
    const auto damaged_page = [&](const Page& page) {
      return page.offset < damage_end && c.at < page.offset + page.size;
    };
    std::set<std::uint32_t> lost_tables;
    std::size_t checked = 0;
    for (const Page& page : *pages_) {
      if (damaged_page(page)) lost_tables.insert(page.tables.begin(), page.tables.end());
    }
    for (const Page& page : *pages_) {
      if (damaged_page(page)) continue;
      for (const std::string& record : page.records) {
        if (lost_tables.count(table_of(record)) != 0) continue;
        ++checked;
        EXPECT_TRUE(found.count(record) != 0) << "page at " << page.offset << " lost " << record;
      }
    }
    EXPECT_GT(checked, 0u) << "the damage left nothing to look at";
  }
  // Whole, the tables read back exactly as they were.
  for (const char* table : {"PEOPLE", "KINDS", "MANY"}) {
    const std::string name = std::string("\\!") + table;
    const ToolRun was = run({"dump", *original_ + name, "--format", "csv"});
    const ToolRun now = run({"dump", (*folder_ / "nothing damaged new.vlr").string() + name, "--format", "csv"});
    EXPECT_EQ(was.status, 0);
    EXPECT_EQ(now.out, was.out) << table;
  }
}

TEST_F(RecoverTest, AnEncipheredFileComesAcrossEnciphered) {
  const std::string secret = (*folder_ / "secret.vlr").string();
  const std::string recovered = (*folder_ / "secret new.vlr").string();
  vlr::entry::vlr_library_start();
  ASSERT_EQ(vlrtool::testing::make_kinds_table(secret, "KINDS", true, false, "owl"), 0);
  vlr::entry::vlr_library_end();
  const ToolRun r = run_tool({"recover", secret, recovered}, folder_->string(), "owl");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("KINDS: 3 records"), std::string::npos) << r.out;
  EXPECT_EQ(run_tool({"check", recovered}, folder_->string(), "owl").status, 0);
  EXPECT_NE(run_tool({"check", recovered}, folder_->string()).status, 0) << "the new file is not enciphered";
  const ToolRun was = run_tool({"dump", secret + "\\!KINDS"}, folder_->string(), "owl");
  EXPECT_NE(was.out.find("record="), std::string::npos) << was.err;
  EXPECT_EQ(run_tool({"dump", recovered + "\\!KINDS"}, folder_->string(), "owl").out, was.out);
}

TEST_F(RecoverTest, ANewFileMustBeNew) {
  const std::string taken = (*folder_ / "taken.vlr").string();
  std::ofstream(taken) << "x";
  const ToolRun over = run({"recover", *original_, taken});
  EXPECT_EQ(over.status, 1);
  EXPECT_NE(over.err.find("exists"), std::string::npos);
  EXPECT_EQ(slurp(taken), "x");
  EXPECT_EQ(run({"recover", *original_, *original_}).status, 1);
  EXPECT_EQ(run({"recover", *original_}).status, 2);
  EXPECT_EQ(run({"recover", (*folder_ / "missing.vlr").string(), (*folder_ / "n.vlr").string()}).status, 1);
}

}  // namespace
