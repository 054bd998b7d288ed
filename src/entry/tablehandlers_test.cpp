// The table operations through the entry, on declared files.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "entry/entry_testing.h"
#include "pagefile/fileheader.h"
#include "program/declare.h"
#include "tables/openfiles.h"
#include "tables/opentable.h"

using host::Op;

namespace vlr::entry {
namespace {

using program::ascending;
using program::DeclaredFile;
using program::FileDeclaration;

constexpr std::intptr_t kReadWrite = 0x42;

// Fixture with a data folder named after the process, so test processes running side by side don't
// share files. Tests within one process reuse the same path and rely on TearDown having removed
// it.
class TableHandlers : public testing::DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    folder_ = std::filesystem::temp_directory_path() / ("vlr-handlers-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    std::filesystem::remove_all(folder_);
    DriverTest::TearDown();
  }
  // Declares a table in the file "orders". The table's name follows "\!" in the file name, so
  // declarations with different names share one data file; an empty name leaves that part out.
  FileDeclaration declaration(const std::string& table, std::int32_t length = 4) {
    FileDeclaration d(folder_.string() + "/orders" + (table.empty() ? "" : "\\!" + table));
    d.option_bits(kOptionCreate);
    d.field({.label = "ID"});
    d.record_length(length);
    d.key({.name = "BY_ID", .components = {ascending(1)}});
    return d;
  }
  std::filesystem::path folder_;
};

TEST_F(TableHandlers, CreateOpenCloseThroughTheEntry) {
  DeclaredFile file(declaration("lines"));
  EXPECT_EQ(file.run(Op::kCreate).error, 0);
  program::Result opened = file.run(Op::kOpen, {}, {kReadWrite});
  EXPECT_EQ(opened.error, 0);
  EXPECT_EQ(opened.value, 0);
  EXPECT_EQ(+file.table()->access_code, kReadWrite);
  EXPECT_NE(+file.table()->state_word & host::kStateAccessGiven, 0u);
  EXPECT_EQ(std::string(file.table()->file_name), folder_.string() + "/orders.VLR\\!LINES");
  EXPECT_EQ(file.run(Op::kEmpty).error, 0);
  EXPECT_EQ(file.run(Op::kClose).error, 0);
  EXPECT_EQ(file.run(Op::kClose).error, 0);
  EXPECT_EQ(calls_of("Hst$activate_drv").back().value, 0);
}

// A file declared without a record layout takes its descriptors from the
// stored definition.
TEST_F(TableHandlers, OpenWithoutALayoutReadsTheDefinition) {
  {
    DeclaredFile file(declaration("T"));
    ASSERT_EQ(file.run(Op::kCreate).error, 0);
  }
  // This declaration gives no fields, keys or record length. The 4, 1 and 1 below can only come
  // from the definition that declaration() had stored.
  DeclaredFile bare(FileDeclaration(folder_.string() + "/orders\\!T"));
  ASSERT_EQ(bare.run(Op::kOpen, {}, {kReadWrite}).error, 0);
  EXPECT_EQ(+bare.table()->record_length, 4);
  EXPECT_EQ(+bare.table()->field_count, 1);
  EXPECT_EQ(+bare.table()->key_count, 1);
}

TEST_F(TableHandlers, RefusalsOfTheOperations) {
  {
    // The data file has to exist first, so that the refusals below come from the declarations and
    // access codes and not from a missing file.
    DeclaredFile file(declaration(""));
    ASSERT_EQ(file.run(Op::kCreate).error, 0);
  }
  FileDeclaration no_create = declaration("");
  // Clears kOptionCreate, without which the create is refused with 54.
  no_create.option_bits(0);
  DeclaredFile refused(no_create);
  EXPECT_EQ(refused.run(Op::kCreate).error, 54);
  EXPECT_EQ(refused.run(Op::kOpen, {}, {0x41}).error, 5);
  // Declares 8 bytes where the stored definition has 4, and the open refuses the mismatch with 47.
  DeclaredFile longer(declaration("", 8));
  EXPECT_EQ(longer.run(Op::kOpen, {}, {kReadWrite}).error, 47);
  // The data file is there but holds no table of this name, which answers 2 like a missing file.
  DeclaredFile missing(declaration("NONE"));
  EXPECT_EQ(missing.run(Op::kOpen, {}, {kReadWrite}).error, 2);
}

TEST_F(TableHandlers, CopyRenameRemove) {
  DeclaredFile file(declaration("A"));
  ASSERT_EQ(file.run(Op::kCreate).error, 0);
  const std::string target = folder_.string() + "/orders\\!B";
  EXPECT_EQ(file.run(Op::kCopy, {target}).error, 0);
  // The copy has just made table B, so renaming A to that name meets an existing table.
  EXPECT_EQ(file.run(Op::kRename, {target}).error, 5);
  DeclaredFile b(declaration("B"));
  EXPECT_EQ(b.run(Op::kOpen, {}, {kReadWrite}).error, 0);
  EXPECT_EQ(b.run(Op::kDetach, {}, {0}).error, 0);
  EXPECT_EQ(file.run(Op::kRemove).error, 0);
  // Removing a table leaves the file in place while another table is in it. Removing B, the last
  // one, deletes the file too.
  EXPECT_TRUE(std::filesystem::exists(folder_ / "orders.VLR"));
  EXPECT_EQ(b.run(Op::kRemove).error, 0);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "orders.VLR"));
}

// An open that meets a corruption leaves the table bound to its file; when
// the driver state goes, the table and its share of the file go with it.
TEST_F(TableHandlers, DetachAfterACorruptOpenReleasesTheTable) {
  {
    DeclaredFile file(declaration("T"));
    ASSERT_EQ(file.run(Op::kCreate).error, 0);
  }
  const std::filesystem::path data = folder_ / "orders.VLR";
  const auto length = std::filesystem::file_size(data);
  {
    std::fstream bytes(data, std::ios::in | std::ios::out | std::ios::binary);
    bytes.seekp(pagefile::kFileHeaderSize);
    const std::string garbage(length - pagefile::kFileHeaderSize, '\xA5');
    bytes.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }
  pagefile::PageFile* shared = nullptr;
  {
    DeclaredFile file(declaration("T"));
    ASSERT_EQ(file.run(Op::kOpen, {}, {kReadWrite}).error, 90);
    tables::Table* table = tables::Table::of(file.table());
    ASSERT_NE(table, nullptr);
    shared = table->file_pointer();
    EXPECT_EQ(tables::share_count(shared), 1);
  }
  EXPECT_EQ(tables::share_count(shared), 0);
}

}  // namespace
}  // namespace vlr::entry
