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

#include "entry/driver.h"
#include "entry/entry_testing.h"
#include "host/errorstate.h"
#include "host/operations.h"
#include "pagefile/pagefile.h"
#include "pagefile/pageimage.h"
#include "pagefile/sharing.h"
#include "program/declare.h"
#include "tree/ownedrecord.h"
#include "tree/recordtree.h"

namespace vlr::entry {
namespace {

using program::ascending;
using program::DeclaredFile;
using program::FileDeclaration;

using host::Op;
constexpr std::intptr_t kShared = 0x42;
constexpr std::uint8_t kDataRecord = 243;

// A statement as the host runs it: a clear error state, then the driver's
// entry with the operation's code and words. Answers the error state left.
host::ErrorState run(DeclaredFile& f, Op operation, std::vector<std::intptr_t> words = {}) {
  Hst$clearerror();
  words.push_back(0);  // the entry reads its words without a count
  VELLANOR(static_cast<std::int32_t>(operation), f.fcb(), words.data());
  return host::error_state();
}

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
    d.field({.label = "TEXT", .type = host::type::kString, .element_size = 100});
    d.key({.name = "BY_ID", .components = {ascending(1)}});
    return std::make_unique<DeclaredFile>(d);
  }
  static host::ErrorState add(DeclaredFile& f, std::int32_t id) {
    std::memcpy(f.record(), &id, 4);
    std::memset(f.record() + 4, static_cast<char>('a' + id % 26), 100);
    return run(f, Op::kAdd);
  }

  // Flips a bit of the stored length of the leaf that holds the middle one
  // of the data records of the table with the most of them: reading that
  // page is then corruption 1477.
  void damage_a_page_of_the_larger_table() {
    const std::string name = (folder_ / "two.VLR").string();
    const pagefile::PageRef victim = leaves_of_the_larger_table().at(0).first;
    std::fstream out(name, std::ios::in | std::ios::out | std::ios::binary);
    const std::streamoff at = static_cast<std::streamoff>(pagefile::home_offset(victim)) + pagefile::kPageStoredLengthAt + 1;
    out.seekg(at);
    char byte = 0;
    out.get(byte);
    out.seekp(at);
    out.put(static_cast<char>(byte ^ 0x40));
  }

  // The leaves holding the data records of table number 1, in key order,
  // each with its size class.
  std::vector<std::pair<pagefile::PageRef, int>> leaves_of_the_larger_table() {
    const std::string name = (folder_ / "two.VLR").string();
    std::vector<std::pair<pagefile::PageRef, int>> leaves;
    pagefile::PageFile file;
    EXPECT_EQ(pagefile::open_page_file(file, name.c_str(), pagefile::kOpenDirect, nullptr), 0);
    tree::RecordTree tree(file);
    std::vector<tree::OwnedRecord> data;
    tree::OwnedRecord at(pagefile::new_record(0, 0));
    for (pagefile::StoredRecord* r = tree.next_after(*at); r != nullptr; r = tree.next_after(*at)) {
      at.reset(pagefile::key_copy(*r));
      if (r->key_length > 4 && r->bytes()[4] == kDataRecord && r->bytes()[3] == 1) {
        data.emplace_back(pagefile::key_copy(*r));
      }
    }
    EXPECT_GT(data.size(), 100u);
    // From the middle on, so that the first one holds the middle record.
    for (std::size_t i = data.size() / 2; i < data.size(); ++i) {
      const pagefile::PageRef ref = tree.find_exact_with_page(*data[i]).page->ref;
      if (leaves.empty() || leaves.back().first != ref) {
        leaves.emplace_back(ref, file.regions().size_class_of(ref));
      }
    }
    static_cast<void>(pagefile::close_page_file(file));
    return leaves;
  }

  std::filesystem::path folder_;
};

TEST_F(DamagedFile, AfterDamageIsFoundNeitherTableTakesUpdatesUntilTheFileIsOpenedAgain) {
  {
    auto first = table("A");  // table number 1, whose data is damaged below
    auto second = table("B");
    ASSERT_EQ(run(*first, Op::kCreate).number, 0);
    ASSERT_EQ(run(*second, Op::kCreate).number, 0);
    ASSERT_EQ(run(*first, Op::kOpen, {kShared}).number, 0);
    for (std::int32_t id = 1; id <= 300; ++id) ASSERT_EQ(add(*first, id).number, 0);
    ASSERT_EQ(run(*first, Op::kClose).number, 0);
  }
  damage_a_page_of_the_larger_table();

  auto first = table("A");
  auto second = table("B");
  ASSERT_EQ(run(*first, Op::kOpen, {kShared}).number, 0);
  ASSERT_EQ(run(*second, Op::kOpen, {kShared}).number, 0);
  EXPECT_EQ(add(*second, 1).number, 0);  // nothing damaged met yet

  run(*first, Op::kSetFile);
  host::ErrorState step;
  do {
    step = run(*first, Op::kNext);
  } while (step.number == 0);
  ASSERT_EQ(step.number, 90);
  EXPECT_EQ(step.file_code, "1477");

  const host::ErrorState refused = add(*second, 2);
  EXPECT_EQ(refused.number, 90);
  EXPECT_EQ(refused.file_code, "2403");
  EXPECT_EQ(run(*first, Op::kClose).number, 0);
  EXPECT_EQ(run(*second, Op::kClose).number, 0);

  // Opened again, the file takes updates until the damage is met again.
  auto again = table("B");
  ASSERT_EQ(run(*again, Op::kOpen, {kShared}).number, 0);
  EXPECT_EQ(add(*again, 3).number, 0);
  EXPECT_EQ(run(*again, Op::kClose).number, 0);
}

// Two leaves of one size that traded places are whole pages, each sound by
// itself: the page read for a reference names another home, and the walk
// stops there with the corruption instead of passing over the records.
TEST_F(DamagedFile, LeavesThatTradedPlacesStopTheWalk) {
  {
    auto first = table("A");
    ASSERT_EQ(run(*first, Op::kCreate).number, 0);
    ASSERT_EQ(run(*first, Op::kOpen, {kShared}).number, 0);
    for (std::int32_t id = 1; id <= 300; ++id) ASSERT_EQ(add(*first, id).number, 0);
    ASSERT_EQ(run(*first, Op::kClose).number, 0);
  }
  const auto leaves = leaves_of_the_larger_table();
  std::pair<pagefile::PageRef, int> one = leaves.at(0), other{-1, 0};
  for (const auto& leaf : leaves) {
    if (leaf.first != one.first && leaf.second == one.second) other = leaf;
  }
  ASSERT_GE(other.first, 0) << "two leaves of one size";
  const std::string name = (folder_ / "two.VLR").string();
  std::fstream file(name, std::ios::in | std::ios::out | std::ios::binary);
  const std::size_t size = static_cast<std::size_t>(one.second) * pagefile::kPageUnit;
  std::string a(size, '\0'), b(size, '\0');
  file.seekg(static_cast<std::streamoff>(pagefile::home_offset(one.first)));
  file.read(a.data(), static_cast<std::streamsize>(size));
  file.seekg(static_cast<std::streamoff>(pagefile::home_offset(other.first)));
  file.read(b.data(), static_cast<std::streamsize>(size));
  file.seekp(static_cast<std::streamoff>(pagefile::home_offset(one.first)));
  file.write(b.data(), static_cast<std::streamsize>(size));
  file.seekp(static_cast<std::streamoff>(pagefile::home_offset(other.first)));
  file.write(a.data(), static_cast<std::streamsize>(size));
  file.close();

  auto first = table("A");
  ASSERT_EQ(run(*first, Op::kOpen, {kShared}).number, 0);
  run(*first, Op::kSetFile);
  host::ErrorState step;
  int read = 0;
  while ((step = run(*first, Op::kNext)).number == 0) ++read;
  EXPECT_LT(read, 300);
  EXPECT_EQ(step.number, 90);
  EXPECT_EQ(step.file_code, "2405");
  EXPECT_EQ(run(*first, Op::kClose).number, 0);
}

// A group is all or none: a member whose damage was found, and whose table
// then closed (dropping its changes), keeps the other members' changes out.
TEST_F(DamagedFile, AGroupWithADamagedMemberCommitsNothing) {
  {
    auto first = table("A");
    ASSERT_EQ(run(*first, Op::kCreate).number, 0);
    ASSERT_EQ(run(*first, Op::kOpen, {kShared}).number, 0);
    for (std::int32_t id = 1; id <= 300; ++id) ASSERT_EQ(add(*first, id).number, 0);
    ASSERT_EQ(run(*first, Op::kClose).number, 0);
  }
  damage_a_page_of_the_larger_table();
  FileDeclaration d(folder_.string() + "/other\\!C");
  d.option_bits(kOptionCreate);
  d.field({.label = "ID"});
  d.field({.label = "TEXT", .type = host::type::kString, .element_size = 100});
  auto other = std::make_unique<DeclaredFile>(d);
  ASSERT_EQ(run(*other, Op::kCreate).number, 0);
  ASSERT_EQ(run(*other, Op::kOpen, {kShared}).number, 0);

  auto damaged = table("A");
  ASSERT_EQ(run(*damaged, Op::kOpen, {kShared}).number, 0);
  ASSERT_EQ(run(*damaged, Op::kLogoutAdd).number, 0);
  ASSERT_EQ(run(*other, Op::kLogoutAdd).number, 0);
  ASSERT_EQ(add(*other, 1).number, 0);
  run(*damaged, Op::kSetFile);
  host::ErrorState step;
  while ((step = run(*damaged, Op::kNext)).number == 0) {
  }
  ASSERT_EQ(step.number, 90);
  EXPECT_EQ(run(*damaged, Op::kClose).number, 0);
  EXPECT_EQ(run(*other, Op::kCommit).number, 90);
  EXPECT_EQ(other->run(Op::kRecords).value, 0);
}

}  // namespace
}  // namespace vlr::entry
