// A schema laid out as the driver sees a record: every field, group members
// included, becomes one item with its offset, sizes and item number (the
// record itself is item 0, so the first field is 1), in declaration order.
// Laying a schema out is also how it is checked: a fault throws a
// SchemaError naming the member.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <functional>
#include <unordered_map>
#include <utility>

#include "host/driverlimits.h"
#include "tables/definition.h"
#include "vellanor/schema.h"

namespace vlr::api {

struct Item {
  std::string name;  // UTF-8, as in the schema
  std::string ansi;  // the name in the file's character set
  vlr::FieldType type = vlr::FieldType::kLong;
  std::int32_t offset = 0;
  std::int32_t element_size = 0;
  std::int32_t elements = 1;
  std::vector<std::int32_t> dimensions;
  std::int32_t total = 0;
  std::uint8_t decimals = 0;
  int item = 0;          // from 1
  int group = 0;         // the item of the enclosing group, 0 at the top
  int members = 0;       // a group's items, nested ones included
  bool overlay = false;  // over an earlier field, or inside a group that is
  std::string external;  // in the file's character set
  std::string picture;
};

struct MemoItem {
  std::string name;
  std::string ansi;
  std::string second_name;  // in the file's character set
};

struct KeyItem {
  std::string ansi;
  std::string second_name;
  std::vector<int> components;  // item numbers
  std::vector<bool> descending;
};

constexpr std::size_t kMostFields = static_cast<std::size_t>(tables::kMaxFields);

// Refuses more memos and BLOBs, or more keys, than a table holds.
void check_counts(std::size_t memos, std::size_t keys);

class Layout {
 public:
  // What a schema is held to. A new table's names must be there, unique
  // and short enough; a definition the data file already keeps is laid out
  // as it stands (its keys and memos may be unnamed, or share a name, and
  // its names may be longer), so that every table the file holds opens.
  enum class Rules { kNewTable, kStored };

  // Throws SchemaError for a schema that cannot define a table.
  explicit Layout(const vlr::Schema& schema, Rules rules = Rules::kNewTable);

  const std::vector<Item>& items() const { return items_; }
  const Item& item(int number) const { return items_[static_cast<std::size_t>(number - 1)]; }
  const std::vector<MemoItem>& memos() const { return memos_; }
  const std::vector<KeyItem>& keys() const { return keys_; }
  std::int32_t record_length() const { return record_length_; }

  // The item named name (case does not count), or 0. A name spelt as the
  // schema spells it is found without converting or folding it.
  int find_field(std::string_view name) const;
  // The memo's position, or -1.
  int find_memo(std::string_view name) const;
  // The key's position, or -1.
  int find_key(std::string_view name) const;

 private:
  // Lays one level out from base; answers where its fields that follow one
  // another end, and raises extent to the end of the furthest one.
  std::int32_t lay_level(const std::vector<vlr::Field>& fields, const std::string& path, std::int32_t base,
                         int group, bool overlaying, std::int32_t& extent);
  void lay_memos(const vlr::Schema& schema);
  void lay_keys(const vlr::Schema& schema);

  bool stored_ = false;
  std::vector<Item> items_;
  std::vector<MemoItem> memos_;
  std::vector<KeyItem> keys_;
  std::unordered_map<std::string, int> field_items_;  // upper-case name to item number
  // Each item's name as the schema spells it, to what find_field answers for
  // it; looked up by a string_view without making a string. A table of a
  // few fields is searched in a list, which costs less than hashing.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  static constexpr std::size_t kListedItems = 16;
  std::vector<std::pair<std::string, int>> spelt_list_;
  std::unordered_map<std::string, int, NameHash, std::equal_to<>> spelt_items_;
  int find_folded_field(std::string_view name) const;
  std::vector<std::string> folded_memos_;
  std::vector<std::string> folded_keys_;
  std::int32_t record_length_ = 0;
};

// A name in the file's character set, checked: not empty, at most 100
// bytes, every character in Windows-1252, none of them NUL. A stored name
// (stored) may be empty or longer.
std::string ansi_name(std::string_view name, const std::string& path, bool may_be_empty = false,
                      bool stored = false);
// Upper-case, for comparing names as the driver does.
std::string folded(std::string_view ansi);

}  // namespace vlr::api
