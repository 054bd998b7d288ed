// Runs vlr tables and vlr schema on a data file whose tables are made here.
#include <gtest/gtest.h>

#include "tool_testing.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/alloc.h"
#include "host/driverblocks.h"
#include "pagefile/corruption.h"
#include "pagefile/pagefile.h"
#include "pagefile/sharing.h"
#include "tables/datarecords.h"
#include "tables/lifecycle.h"
#include "tables/metadata.h"
#include "tables/opentable.h"
#include "tree/recordtree.h"

namespace {

using vlrtool::testing::run_tool;
using vlrtool::testing::slurp;
using vlrtool::testing::ToolRun;

// Copies the text with its closing zero into memory from host::allocate, so that host::release can
// free it.
char* owned(const std::string& text) {
  auto* copy = static_cast<char*>(host::allocate(text.size() + 1));
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// A declared table with one 4-byte field, a memo and a descending key.
class Declared {
 public:
  // The table block is wired to this object's own members, so a Declared must not be copied or
  // moved: the copy's pointers would still lead into the first object. The name is the data file,
  // then \! and the table.
  explicit Declared(const std::string& name) {
    table_.file_name = owned(name);
    table_.record = record_;
    table_.record_length = 4;
    field_.type = 7;
    field_.total_size = 4;
    field_.elements = 1;
    field_.item_number = 1;
    field_.file_name = field_name_;
    table_.fields = &field_;
    table_.field_count = 1;
    memo_.name = memo_name_;
    memo_.size = 100;
    memo_.buffer = memo_buffer_;
    table_.memos = &memo_;
    table_.memo_count = 1;
    // The second value makes the component descending, which the schema test expects to see as
    // -ID.
    component_ = {&field_, 1};
    key_.name = key_name_;
    key_.components = &component_;
    key_.component_count = 1;
    table_.keys = &key_;
    table_.key_count = 1;
  }
  // Closes the table while the field, memo and key blocks it points to still exist. A test may
  // have closed it already, as the listing test does with LINES, so this must also work as a
  // second close. Only the file name is released here; a test that sets an owner frees it itself.
  ~Declared() {
    vlr::tables::close_table(&table_);
    host::release(table_.file_name);
  }
  host::OpenTable* get() { return &table_; }

 private:
  host::OpenTable table_{};
  std::uint8_t record_[4] = {};
  host::FieldDescriptor field_{};
  host::MemoDescriptor memo_{};
  host::KeyDescriptor key_{};
  host::KeyComponent component_{};
  char field_name_[3] = "ID";
  char memo_name_[6] = "NOTES";
  char key_name_[6] = "BY_ID";
  char memo_buffer_[101] = {};
};

class TablesTool : public ::testing::Test {
 protected:
  void SetUp() override {
    vlr::pagefile::install_corruption_reporter(&vlr::pagefile::thread_file_error_reporter());
    // The process number keeps apart the folders of test programs running at the same time.
    folder_ = std::filesystem::temp_directory_path() / ("vlr-tables-tool-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string file(const std::string& name) const { return (folder_ / name).string(); }

  // The program's captured output also lands in the test's folder, so TearDown removes it along
  // with the data files.
  ToolRun run(std::vector<std::string> args, const char* owner = nullptr) {
    return run_tool(std::move(args), folder_.string(), owner);
  }

  // Opens the table and inserts the rows straight into the record tree, all within one update. The
  // table's count is a separate entry, so each insert needs its own count_add to keep the two in
  // step.
  void add_records(host::OpenTable* block, int count) {
    ASSERT_EQ(vlr::tables::open_operation(block, 0x42), host::HostError::kNone);
    vlr::tables::Table& table = *vlr::tables::Table::of(block);
    vlr::pagefile::PageFile& f = table.file();
    vlr::pagefile::begin_update(f);
    for (int i = 0; i < count; ++i) {
      // The record number in the key keeps the rows apart, as their data is all zeros. The 4 is
      // the record length that Declared sets.
      vlr::tree::OwnedRecord data = vlr::tables::data_key(table.number(), vlr::tables::issue_record_number(table), 4);
      std::memset(data->data(), 0, 4);
      // release gives up the record's ownership, so the OwnedRecord does not free what was passed
      // to insert.
      vlr::tree::RecordTree(f).insert(data.release());
      vlr::tables::count_add(table, vlr::tables::kTableIndex, 1);
    }
    vlr::pagefile::end_update(f);
  }

  std::filesystem::path folder_;
};

// ORDERS is created first and gets number 1, yet LINES is listed first, which shows that rows
// follow the names and not the numbers. Names given in small letters come back in capitals, and
// the file db becomes db.VLR.
TEST_F(TablesTool, ListsTablesWithTheirCounts) {
  Declared orders(file("db") + "\\!orders"), lines(file("db") + "\\!lines");
  ASSERT_EQ(vlr::tables::create_table(orders.get()), host::HostError::kNone);
  ASSERT_EQ(vlr::tables::create_table(lines.get()), host::HostError::kNone);
  add_records(lines.get(), 3);
  // Only LINES is closed; ORDERS stays open, so the program has to read a file that this process
  // still holds open.
  vlr::tables::close_table(lines.get());
  ToolRun r = run({"tables", file("db.VLR")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "table   number  records\n"
            "LINES        2        3\n"
            "ORDERS       1        0\n");
  ToolRun json = run({"tables", file("db.VLR"), "--json"});
  EXPECT_EQ(json.out,
            "[\n  {\"table\": \"LINES\", \"number\": 2, \"records\": 3},\n"
            "  {\"table\": \"ORDERS\", \"number\": 1, \"records\": 0}\n]\n");
  // A file that cannot be opened gives status 1, while a command line without its operand gives 2.
  EXPECT_EQ(run({"tables", file("missing.VLR")}).status, 1);
  EXPECT_EQ(run({"tables"}).status, 2);
}

TEST_F(TablesTool, PrintsTheStoredDefinition) {
  Declared orders(file("db") + "\\!orders");
  ASSERT_EQ(vlr::tables::create_table(orders.get()), host::HostError::kNone);
  ToolRun text = run({"schema", file("db") + "\\!orders"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out,
            "table ORDERS\nrecord length 4, collation BINARY\n"
            "fields\n  ID               ULONG\n"
            "memos\n  NOTES            MEMO(100)\n"
            "keys\n  BY_ID            -ID\n");
  // The option stands before the operand here and after it in the listing test, so both orders are
  // covered.
  ToolRun json = run({"schema", "--json", file("db") + "\\!orders"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out,
            "{\n  \"table\": \"ORDERS\",\n  \"collation\": \"BINARY\",\n"
            "  \"fields\": [{\"name\": \"ID\", \"type\": \"ULONG\"}],\n"
            "  \"memos\": [{\"name\": \"NOTES\", \"type\": \"MEMO\", \"size\": 100}],\n"
            "  \"keys\": [{\"name\": \"BY_ID\", \"components\": [{\"field\": \"ID\", \"descending\": true}]}]\n}\n");
  EXPECT_EQ(run({"schema", file("db") + "\\!nope"}).status, 1);
}

TEST_F(TablesTool, OwnerPasswordComesFromTheEnvironment) {
  Declared secret(file("safe") + "\\!t");
  secret.get()->owner = owned("s3cret");
  ASSERT_EQ(vlr::tables::create_table(secret.get()), host::HostError::kNone);
  // The password is needed just for create_table. It is freed here and the pointer cleared, so
  // that closing the table later does not meet a dangling one.
  host::release(secret.get()->owner);
  secret.get()->owner = nullptr;
  // Without an owner argument run_tool unsets VLR_OWNER, so a password in the tester's own
  // environment cannot make this succeed.
  EXPECT_EQ(run({"tables", file("safe.VLR")}).status, 1);
  ToolRun r = run({"tables", file("safe.VLR")}, "s3cret");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "table  number  records\nT           1        0\n");
  // The password must not turn up in the program's messages.
  EXPECT_EQ(r.err.find("s3cret"), std::string::npos);
}

}  // namespace
