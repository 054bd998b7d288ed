// A table's definition as a program writes it: fields with their types,
// sizes, arrays, groups and overlays; memos and BLOBs; keys with their
// components and flags; the table's collation and character set. The same
// schema reads from and writes to JSON (docs/schema.md), is read from the
// definition a table stores in its data file, and creates tables.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "vellanor/export.h"

namespace vlr {
inline namespace v1 VLR_PUBLIC {

class File;

// The types of a field, with the driver's own codes.
enum class FieldType : std::uint8_t {
  kByte = 1,      // 1 byte, unsigned
  kShort = 2,     // 2 bytes, signed
  kUShort = 3,    // 2 bytes, unsigned
  kDate = 4,      // 4 bytes: yyyymmdd, 0 for none
  kTime = 5,      // 4 bytes: hundredths of a second since midnight plus 1, 0 for none
  kLong = 6,      // 4 bytes, signed
  kULong = 7,     // 4 bytes, unsigned
  kFloat = 8,     // 4 bytes, IEEE single
  kDouble = 9,    // 8 bytes, IEEE double
  kDecimal = 10,  // packed decimal of `size` bytes with `decimals` places
  kString = 18,   // `size` characters, padded with spaces
  kCString = 19,  // up to `size` - 1 characters and a zero byte
  kPString = 20,  // a length byte and up to `size` - 1 characters
  kMemoReference = 21,  // 4 bytes, only over another field
  kGroup = 22,          // its members
  kBlobReference = 24,  // 4 bytes, only over another field
  kBool = 27,           // 4 bytes, only over another field
};

// "LONG" for kLong; "TYPE_n" for a code without a name.
std::string type_name(FieldType type);
// The bytes of one element of a type whose size is fixed, else 0.
std::int32_t fixed_size(FieldType type);

struct Field {
  std::string name = {};
  FieldType type = FieldType::kLong;
  // Bytes of one element: needed for DECIMAL and the text types, implied
  // by the others (0 means the type's own size). A group's size is its
  // members' extent.
  std::int32_t size = 0;
  std::uint8_t decimals = 0;             // DECIMAL: places after the point
  std::vector<std::int32_t> dimensions = {};  // empty: one element; at most four
  std::string external_name = {};             // the name used in the file, when it differs
  std::string picture = {};                   // text types: the host's picture
  std::string over = {};                      // overlays the earlier field of that name in its group
  std::vector<Field> members = {};            // GROUP

  bool operator==(const Field&) const = default;
};

enum class MemoKind : std::uint8_t { kMemo, kBlob };

// A text memo holds up to `size` bytes beside the record; a BLOB holds
// bytes of any length. A binary one is never converted between character
// sets.
struct Memo {
  std::string name = {};
  MemoKind kind = MemoKind::kMemo;
  std::int32_t size = 0;  // a memo's largest size; a BLOB's declared size, which is not binding
  bool binary = false;
  std::string second_name = {};

  bool operator==(const Memo&) const = default;
};

struct Key {
  struct Component {
    std::string field = {};
    bool descending = false;
    bool operator==(const Component&) const = default;
  };

  std::string name = {};
  // A key the data file keeps without a name (not even an empty one), as
  // an older definition may; its name reads as empty. A new table's keys
  // all need names.
  bool unnamed = false;
  std::vector<Component> components = {};
  bool duplicates = false;        // equal values allowed, ordered by record number
  bool omit_empty = false;        // a record whose key fields are all empty has no entry
  bool case_insensitive = false;  // text folds to one case before it is weighed
  bool on_demand = false;         // brought up to date by a build, not by each change
  bool run_time = false;          // declared without components, kept apart in memory
  bool host_bit_3 = false;        // two bits of the declaration that the driver
  bool host_bit_4 = false;        // only stores and hands back
  std::string second_name = {};

  bool operator==(const Key&) const = default;
};

// A schema that does not hold together, with the path of the member at
// fault ("keys[1].components[0].field") and what is wrong with it.
class SchemaError : public std::invalid_argument {
 public:
  SchemaError(const std::string& path, const std::string& problem);
  const std::string& path() const noexcept { return path_; }

 private:
  std::string path_;
};

struct Schema {
  std::string table = {};  // the table's name, when the schema carries one
  std::vector<Field> fields = {};
  std::vector<Memo> memos = {};  // memos and BLOBs, numbered together in this order
  std::vector<Key> keys = {};
  std::int32_t record_length = 0;  // 0: the extent of the fields
  bool oem = false;                // text is stored in the OEM character set
  std::string collation = "BINARY";  // "BINARY" or "WESTERN"

  bool operator==(const Schema&) const = default;

  // Throws SchemaError naming the member at fault.
  static Schema from_json(std::string_view text);
  // Pretty, stable (members always in the same order) and UTF-8.
  std::string to_json() const;

  // Throws SchemaError unless the schema can define a table.
  void validate() const;
  // The record length the table has or will have. Throws SchemaError for
  // a layout that does not hold together; the rules for names are
  // validate()'s alone.
  std::int32_t length() const;
};

// The schema of a table as its data file stores it. The file keeps one name
// per field (the external name when there was one), and an array's
// dimensions as one count.
Schema read_schema(File& file, std::string_view table);

struct CreateOptions {
  bool replace = false;  // replace a table of that name instead of refusing
};

// Creates the table in the file (and the data file, when it does not exist
// yet and the file was opened with create).
void create_table(File& file, std::string_view name, const Schema& schema, CreateOptions options = {});

}  // namespace v1
}  // namespace vlr
