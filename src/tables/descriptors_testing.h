// A table's descriptors made by hand for tests: fields, memos and keys
// owned the way attach owns them, so free_definition releases them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/driverblocks.h"

namespace vlr::tables::descriptor_testing {

struct FieldDeclaration {
  std::uint8_t type = 0;
  std::int32_t offset = 0;
  std::int32_t size = 0;  // total size
  std::string name = "F";
  std::int32_t elements = 1;
  std::int32_t overlay = 0;
  std::uint8_t decimals = 0;
  std::string picture = "";
};

struct MemoDeclaration {
  const char* name = nullptr;  // nullptr for an absent name
  std::int32_t size = 0;
  std::uint32_t flags = 0;
  const char* second_name = nullptr;
};

struct ComponentDeclaration {
  int field = 0;  // position in the field list, from 0
  bool descending = false;
};

struct KeyDeclaration {
  const char* name = nullptr;
  std::vector<ComponentDeclaration> components = {};
  std::uint8_t flags = 0;
  const char* second_name = nullptr;
};

struct TableDeclaration {
  std::int32_t record_length = 0;
  std::vector<FieldDeclaration> fields = {};
  std::vector<MemoDeclaration> memos = {};
  std::vector<KeyDeclaration> keys = {};
};

// Owns an OpenTable holding the descriptors of layout; item numbers count
// the fields from 1 and key numbers the keys from 0.
class TestTable {
 public:
  explicit TestTable(const TableDeclaration& layout);
  TestTable() : TestTable(TableDeclaration{}) {}
  ~TestTable();
  TestTable(const TestTable&) = delete;
  TestTable& operator=(const TestTable&) = delete;

  host::OpenTable& table() { return table_; }
  host::KeyDescriptor& key(int i) { return table_.keys[i]; }

 private:
  host::OpenTable table_{};
};

}  // namespace vlr::tables::descriptor_testing
