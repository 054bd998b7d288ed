// Two tables in one data file, one of whose pages is damaged: once a read
// of one table meets the damage, the file takes no update from either table
// until every table of it is closed and the file opened again.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "entry/entry_testing.h"
#include "host/declare.h"
#include "pagefile/pagefile.h"
#include "pagefile/pageimage.h"
#include "pagefile/sharing.h"
#include "tree/ownedrecord.h"
#include "tree/recordtree.h"

namespace vlr {
namespace {

using host::ascending;
using host::DeclaredFile;
using host::FileDeclaration;

constexpr int kAdd = 1, kClose = 7, kCreate = 10, kNext = 24, kOpen = 25, kSetFile = 41;
constexpr std::intptr_t kShared = 0x42;
constexpr std::uint8_t kDataRecord = 243;

class DamagedFile : public testing::DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    folder_ = std::filesystem::temp_directory_path() / ("vlr-damaged-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    std::filesystem::remove_all(folder_);
    DriverTest::TearDown();
  }

  std::unique_ptr<DeclaredFile> table(const std::string& name) {
    FileDeclaration d(folder_.string() + "/two\\!" + name);
    d.option_bits(kOptionCreate);
    d.field({.label = "ID"});
    d.field({.label = "TEXT", .type = host_type::kString, .element_size = 100});
    d.key({.name = "BY_ID", .components = {ascending(1)}});
    return std::make_unique<DeclaredFile>(d);
  }
  static int add(DeclaredFile& f, std::int32_t id) {
    std::memcpy(f.record(), &id, 4);
    std::memset(f.record() + 4, static_cast<char>('a' + id % 26), 100);
    return f.run(kAdd).error;
  }

  // Flips a bit of the stored length of the leaf that holds the middle one
  // of the data records of the table with the most of them: reading that
  // page is then corruption 1477.
  void damage_a_page_of_the_larger_table() {
    const std::string name = (folder_ / "two.VLR").string();
    PageRef victim = 0;
    {
      PageFile file;
      ASSERT_EQ(open_page_file(file, name.c_str(), kOpenDirect, nullptr), 0);
      RecordTree tree(file);
      std::vector<OwnedRecord> data;
      OwnedRecord at(new_record(0, 0));
      for (StoredRecord* r = tree.next_after(*at); r != nullptr; r = tree.next_after(*at)) {
        at.reset(key_copy(*r));
        if (r->key_length > 4 && r->bytes()[4] == kDataRecord && r->bytes()[3] == 1) {
          data.emplace_back(key_copy(*r));
        }
      }
      ASSERT_GT(data.size(), 100u);
      victim = tree.find_exact_with_page(*data[data.size() / 2]).page->ref;
      static_cast<void>(close_page_file(file));
    }
    std::fstream out(name, std::ios::in | std::ios::out | std::ios::binary);
    const std::streamoff at = static_cast<std::streamoff>(home_offset(victim)) + kPageStoredLengthAt + 1;
    out.seekg(at);
    char byte = 0;
    out.get(byte);
    out.seekp(at);
    out.put(static_cast<char>(byte ^ 0x40));
  }

  std::filesystem::path folder_;
};

TEST_F(DamagedFile, AfterDamageIsFoundNeitherTableTakesUpdatesUntilTheFileIsOpenedAgain) {
  {
    auto first = table("A");  // table number 1, whose data is damaged below
    auto second = table("B");
    ASSERT_EQ(first->run(kCreate).error, 0);
    ASSERT_EQ(second->run(kCreate).error, 0);
    ASSERT_EQ(first->run(kOpen, {}, {kShared}).error, 0);
    for (std::int32_t id = 1; id <= 300; ++id) ASSERT_EQ(add(*first, id), 0);
    ASSERT_EQ(first->run(kClose).error, 0);
  }
  damage_a_page_of_the_larger_table();

  auto first = table("A");
  auto second = table("B");
  ASSERT_EQ(first->run(kOpen, {}, {kShared}).error, 0);
  ASSERT_EQ(second->run(kOpen, {}, {kShared}).error, 0);
  EXPECT_EQ(add(*second, 1), 0);  // nothing damaged met yet

  first->run(kSetFile);
  host::Result step;
  do {
    step = first->run(kNext);
  } while (step.error == 0);
  ASSERT_EQ(step.error, 90);
  EXPECT_EQ(step.state.file_code, "1477");

  const host::Result refused = [&] {
    std::int32_t id = 2;
    std::memcpy(second->record(), &id, 4);
    return second->run(kAdd);
  }();
  EXPECT_EQ(refused.error, 90);
  EXPECT_EQ(refused.state.file_code, "2403");
  EXPECT_EQ(first->run(kClose).error, 0);
  EXPECT_EQ(second->run(kClose).error, 0);

  // Opened again, the file takes updates until the damage is met again.
  auto again = table("B");
  ASSERT_EQ(again->run(kOpen, {}, {kShared}).error, 0);
  EXPECT_EQ(add(*again, 3), 0);
  EXPECT_EQ(again->run(kClose).error, 0);
}

}  // namespace
}  // namespace vlr
