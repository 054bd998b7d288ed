// Test helpers for the table code: a scratch folder, and a hand-declared
// OpenTable (record buffer, memos, run-time keys) bound to a table name
// without going through the entry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/driverblocks.h"
#include "platform/scratch_folder_testing.h"
#include "tables/opentable.h"

namespace vlr::tables::table_testing {

// A scratch folder; corruption met by the test unwinds to it as to the entry.
class Folder : public platform::testing::ScratchFolder {
 public:
  Folder();
};

bool file_exists(const std::string& path);

struct MemoDecl {
  std::int32_t size;
  std::uint8_t flags = 0;
};

// An OpenTable as attach would leave it: texts, record buffer and memo
// descriptors, no fields; closed and freed on destruction.
class TestTable {
 public:
  TestTable(const std::string& name, std::int32_t record_length, std::vector<MemoDecl> memos = {},
            int run_time_keys = 0);
  ~TestTable();
  TestTable(const TestTable&) = delete;
  TestTable& operator=(const TestTable&) = delete;

  host::OpenTable* get() { return &table_; }
  // The open table's state; the table must be open.
  Table& state() { return *Table::of(&table_); }
  host::OpenTable* operator->() { return &table_; }
  std::uint8_t* record() { return record_.data(); }
  host::MemoDescriptor& memo(int m) { return memos_.at(static_cast<std::size_t>(m)); }
  void set_memo_text(int m, const std::string& text);
  std::string memo_text(int m);
  void set_name(const std::string& name);

 private:
  host::OpenTable table_{};
  std::vector<std::uint8_t> record_;
  std::vector<host::MemoDescriptor> memos_;
  std::vector<std::vector<char>> memo_buffers_;
  std::vector<host::KeyDescriptor> keys_;
};

}  // namespace vlr::tables::table_testing
