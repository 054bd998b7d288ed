// The schema model and its JSON form (docs/schema.md).
#include "vellanor/schema.h"

#include <optional>

#include "api/json.h"
#include "api/schemalayout.h"
#include "host/typecodes.h"

namespace vlr {
inline namespace v1 {
namespace {

using api::Json;

// The public codes are the stored ones.
constexpr bool same_code(FieldType type, host::type::Code code) { return static_cast<std::uint8_t>(type) == code; }
static_assert(same_code(FieldType::kByte, host::type::kByte));
static_assert(same_code(FieldType::kShort, host::type::kShort));
static_assert(same_code(FieldType::kUShort, host::type::kUnsignedShort));
static_assert(same_code(FieldType::kDate, host::type::kDate));
static_assert(same_code(FieldType::kTime, host::type::kTime));
static_assert(same_code(FieldType::kLong, host::type::kLong));
static_assert(same_code(FieldType::kULong, host::type::kUnsignedLong));
static_assert(same_code(FieldType::kFloat, host::type::kFloat));
static_assert(same_code(FieldType::kDouble, host::type::kDouble));
static_assert(same_code(FieldType::kDecimal, host::type::kDecimal));
static_assert(same_code(FieldType::kString, host::type::kString));
static_assert(same_code(FieldType::kCString, host::type::kCString));
static_assert(same_code(FieldType::kPString, host::type::kPString));
static_assert(same_code(FieldType::kMemoReference, host::type::kMemoReference));
static_assert(same_code(FieldType::kGroup, host::type::kGroup));
static_assert(same_code(FieldType::kBlobReference, host::type::kBlobReference));
static_assert(same_code(FieldType::kBool, host::type::kBoolean));

struct TypeName {
  FieldType type;
  const char* name;
};

// The first name of a type is the one written; the others are read too.
constexpr TypeName kTypeNames[] = {
    {FieldType::kByte, "BYTE"},
    {FieldType::kShort, "SHORT"},
    {FieldType::kUShort, "USHORT"},
    {FieldType::kDate, "DATE"},
    {FieldType::kTime, "TIME"},
    {FieldType::kLong, "LONG"},
    {FieldType::kULong, "ULONG"},
    {FieldType::kFloat, "FLOAT"},
    {FieldType::kFloat, "SREAL"},
    {FieldType::kDouble, "DOUBLE"},
    {FieldType::kDouble, "REAL"},
    {FieldType::kDecimal, "DECIMAL"},
    {FieldType::kString, "STRING"},
    {FieldType::kCString, "CSTRING"},
    {FieldType::kPString, "PSTRING"},
    {FieldType::kMemoReference, "MEMO_REFERENCE"},
    {FieldType::kGroup, "GROUP"},
    {FieldType::kBlobReference, "BLOB_REFERENCE"},
    {FieldType::kBool, "BOOL"},
};
// type_of_name counts this prefix as the plain number 5, so a prefix of another length needs its
// bounds changed too.
constexpr const char* kOtherTypePrefix = "TYPE_";

// The order matters: read_memo and memo_json use index 0 for kMemo and index 1 for kBlob.
constexpr const char* kMemoKindNames[] = {"MEMO", "BLOB"};

// Ties a flag's JSON name to its bool in Key, so read_key and key_json work from one table and a
// new flag needs only a new row.
struct KeyFlag {
  const char* name;
  bool Key::*flag;
};
constexpr KeyFlag kKeyFlags[] = {
    {"duplicates", &Key::duplicates},   {"omit_empty", &Key::omit_empty}, {"case_insensitive", &Key::case_insensitive},
    {"on_demand", &Key::on_demand},     {"run_time", &Key::run_time},     {"host_bit_3", &Key::host_bit_3},
    {"host_bit_4", &Key::host_bit_4},
};

// Matches names exactly, case included, then tries the numbered form that type_name writes for a
// type without a row. TYPE_200 gives the type with code 200; no match gives nullopt, which
// read_field turns into an error.
std::optional<FieldType> type_of_name(const std::string& name) {
  for (const TypeName& t : kTypeNames) {
    if (name == t.name) return t.type;
  }
  // More than 5 characters means at least one digit, and at most 8 means no more than three, so
  // the code stays below 1000 and cannot overflow.
  if (name.rfind(kOtherTypePrefix, 0) == 0 && name.size() > 5 && name.size() <= 8) {
    int code = 0;
    for (std::size_t i = 5; i < name.size(); ++i) {
      if (name[i] < '0' || name[i] > '9') return std::nullopt;
      code = code * 10 + (name[i] - '0');
    }
    // The range keeps out TYPE_0 and TYPE_256. Leading zeros are accepted, so TYPE_042 is read as
    // 42.
    if (code >= 1 && code <= 255) return static_cast<FieldType>(code);
  }
  return std::nullopt;
}

// Reading: each member is taken once, and any left over is an error, so a
// misspelt member never passes unnoticed.
class ObjectReader {
 public:
  // Only a reference to the value is kept, so the Json must outlive the reader. The path is empty
  // for the document itself.
  ObjectReader(const Json& value, std::string path) : value_(value), path_(std::move(path)) {
    if (value.kind() != Json::Kind::kObject) throw SchemaError(path_, "expected an object");
  }

  const std::string& path() const { return path_; }
  // With an empty path, "fields" stays "fields"; in a reader at fields[0], "size" becomes
  // fields[0].size.
  std::string at(const std::string& name) const { return path_.empty() ? name : path_ + "." + name; }

  // The name is noted even if the member is absent, which does no harm because finish looks only
  // at members that are present. Taking a name twice is harmless too.
  const Json* take(const std::string& name) {
    taken_.push_back(name);
    return value_.find(name);
  }

  // An optional text that is absent reads the same as one given as "". The required flag asks only
  // for presence, so an empty text still passes here.
  std::string text(const std::string& name, bool required = false) {
    const Json* value = take(name);
    if (value == nullptr) {
      if (required) throw SchemaError(at(name), "missing");
      return "";
    }
    if (value->kind() != Json::Kind::kString) throw SchemaError(at(name), "expected a text");
    return value->as_string();
  }

  // An absent member gives 0 without a range check, so 0 must be a value the caller can accept.
  std::int32_t integer(const std::string& name, std::int64_t lowest, std::int64_t highest) {
    const Json* value = take(name);
    if (value == nullptr) return 0;
    return checked_integer(*value, at(name), lowest, highest);
  }

  bool flag(const std::string& name) {
    const Json* value = take(name);
    if (value == nullptr) return false;
    if (value->kind() != Json::Kind::kBool) throw SchemaError(at(name), "expected true or false");
    return value->as_bool();
  }

  // Null means the member is absent, which differs from an empty list; from_json relies on this
  // for "fields". The pointer leads into the document and is good only as long as that lives.
  const std::vector<Json>* list(const std::string& name) {
    const Json* value = take(name);
    if (value == nullptr) return nullptr;
    if (value->kind() != Json::Kind::kArray) throw SchemaError(at(name), "expected a list");
    return &value->items();
  }

  // Every member not taken is an error.
  void finish() const {
    // Must run after the last take, since a name not yet noted counts as unknown. A "colour" left
    // over in the first field is reported at fields[0].colour.
    for (const Json::Member& m : value_.members()) {
      bool known = false;
      for (const std::string& name : taken_) known = known || name == m.first;
      if (!known) throw SchemaError(at(m.first), "not a member of this object");
    }
  }

  // Static, with the path passed in, so that list items, which have no member name, can be checked
  // as well.
  static std::int32_t checked_integer(const Json& value, const std::string& path, std::int64_t lowest,
                                      std::int64_t highest) {
    if (!value.is_integer()) throw SchemaError(path, "expected a whole number");
    // The comparison is made in 64 bits before the cast, so a huge number is refused and not cut
    // short. The bounds themselves must fit 32 bits; the largest used here is 1 << 30.
    if (value.as_integer() < lowest || value.as_integer() > highest) {
      throw SchemaError(path, "expected a number from " + std::to_string(lowest) + " to " + std::to_string(highest));
    }
    return static_cast<std::int32_t>(value.as_integer());
  }

 private:
  const Json& value_;
  std::string path_;
  std::vector<std::string> taken_;
};

std::string item_path(const std::string& path, std::size_t i) { return path + "[" + std::to_string(i) + "]"; }

// Checks shape and number ranges only. Whether a size suits its type, or "over" names an earlier
// field, is left to Schema::validate once the whole schema is read.
Field read_field(const Json& value, const std::string& path) {
  ObjectReader r(value, path);
  Field field;
  field.name = r.text("name", true);
  const std::string type = r.text("type", true);
  std::optional<FieldType> code = type_of_name(type);
  if (!code) throw SchemaError(r.at("type"), "\"" + type + "\" is not a field type");
  field.type = *code;
  field.size = r.integer("size", 0, 1 << 30);
  // The upper bound of 255 keeps the cast to eight bits exact; 256 would turn into 0.
  field.decimals = static_cast<std::uint8_t>(r.integer("decimals", 0, 255));
  if (const std::vector<Json>* dimensions = r.list("dimensions")) {
    for (std::size_t i = 0; i < dimensions->size(); ++i) {
      // A 0 gets through here and is refused by validate, which knows the same path, such as
      // fields[0].dimensions[0].
      field.dimensions.push_back(
          ObjectReader::checked_integer((*dimensions)[i], item_path(r.at("dimensions"), i), 0, 1 << 30));
    }
  }
  field.external_name = r.text("external_name");
  field.picture = r.text("picture");
  field.over = r.text("over");
  if (const std::vector<Json>* members = r.list("members")) {
    for (std::size_t i = 0; i < members->size(); ++i) {
      // Groups nest by recursion, and the path grows with them: the second member of the fifth
      // field is read at fields[4].members[1].
      field.members.push_back(read_field((*members)[i], item_path(r.at("members"), i)));
    }
  }
  r.finish();
  return field;
}

Memo read_memo(const Json& value, const std::string& path) {
  ObjectReader r(value, path);
  Memo memo;
  memo.name = r.text("name", true);
  const std::string kind = r.text("type", true);
  if (kind == kMemoKindNames[0]) {
    memo.kind = MemoKind::kMemo;
  } else if (kind == kMemoKindNames[1]) {
    memo.kind = MemoKind::kBlob;
  } else {
    throw SchemaError(r.at("type"), "\"" + kind + "\" is not MEMO or BLOB");
  }
  // A missing size is read as 0, the same as a size given as 0.
  memo.size = r.integer("size", 0, 1 << 30);
  memo.binary = r.flag("binary");
  memo.second_name = r.text("second_name");
  r.finish();
  return memo;
}

Key read_key(const Json& value, const std::string& path) {
  ObjectReader r(value, path);
  Key key;
  // A key without a name is what an older definition may hold; validating
  // refuses it for a new table.
  key.unnamed = r.take("name") == nullptr;
  if (!key.unnamed) key.name = r.text("name");
  if (const std::vector<Json>* components = r.list("components")) {
    for (std::size_t i = 0; i < components->size(); ++i) {
      ObjectReader c((*components)[i], item_path(r.at("components"), i));
      Key::Component component;
      component.field = c.text("field", true);
      component.descending = c.flag("descending");
      c.finish();
      key.components.push_back(component);
    }
  }
  if (const std::vector<Json>* flags = r.list("flags")) {
    for (std::size_t i = 0; i < flags->size(); ++i) {
      const Json& flag = (*flags)[i];
      const std::string here = item_path(r.at("flags"), i);
      if (flag.kind() != Json::Kind::kString) throw SchemaError(here, "expected a flag's name");
      bool known = false;
      for (const KeyFlag& f : kKeyFlags) {
        if (flag.as_string() != f.name) continue;
        if (key.*f.flag) throw SchemaError(here, "\"" + flag.as_string() + "\" given twice");
        key.*f.flag = true;
        known = true;
      }
      if (!known) throw SchemaError(here, "\"" + flag.as_string() + "\" is not a key flag");
    }
  }
  key.second_name = r.text("second_name");
  r.finish();
  return key;
}

// Leaves out what read_field would fill in by itself, so the text stays short and still reads
// back.
Json field_json(const Field& field) {
  Json out = Json::object();
  out.set("name", Json::string(field.name));
  out.set("type", Json::string(type_name(field.type)));
  // A STRING has no fixed size, so its size is always written. A LONG is fixed at 4: size 0 or 4
  // is left out and reads back as 0, while 2 is written. A group never gets a size, though its
  // fixed size is 0 as well.
  const bool own_size = fixed_size(field.type) == 0 || (field.size != 0 && field.size != fixed_size(field.type));
  if (own_size && field.type != FieldType::kGroup) out.set("size", Json::integer(field.size));
  if (field.type == FieldType::kDecimal) out.set("decimals", Json::integer(field.decimals));
  if (!field.dimensions.empty()) {
    Json dimensions = Json::array();
    for (std::int32_t d : field.dimensions) dimensions.push(Json::integer(d));
    out.set("dimensions", std::move(dimensions));
  }
  if (!field.over.empty()) out.set("over", Json::string(field.over));
  if (!field.external_name.empty()) out.set("external_name", Json::string(field.external_name));
  if (!field.picture.empty()) out.set("picture", Json::string(field.picture));
  if (field.type == FieldType::kGroup) {
    Json members = Json::array();
    // Recurses as read_field does, so inner groups keep their depth and order.
    for (const Field& member : field.members) members.push(field_json(member));
    out.set("members", std::move(members));
  }
  return out;
}

Json memo_json(const Memo& memo) {
  Json out = Json::object();
  out.set("name", Json::string(memo.name));
  out.set("type", Json::string(kMemoKindNames[memo.kind == MemoKind::kBlob ? 1 : 0]));
  out.set("size", Json::integer(memo.size));
  if (memo.binary) out.set("binary", Json::boolean(true));
  if (!memo.second_name.empty()) out.set("second_name", Json::string(memo.second_name));
  return out;
}

Json key_json(const Key& key) {
  Json out = Json::object();
  if (!key.unnamed) out.set("name", Json::string(key.name));
  Json components = Json::array();
  for (const Key::Component& c : key.components) {
    Json component = Json::object();
    component.set("field", Json::string(c.field));
    if (c.descending) component.set("descending", Json::boolean(true));
    components.push(std::move(component));
  }
  out.set("components", std::move(components));
  Json flags = Json::array();
  for (const KeyFlag& f : kKeyFlags) {
    if (key.*f.flag) flags.push(Json::string(f.name));
  }
  if (!flags.items().empty()) out.set("flags", std::move(flags));
  if (!key.second_name.empty()) out.set("second_name", Json::string(key.second_name));
  return out;
}

}  // namespace

// A type without a row gets its number: code 200 becomes TYPE_200, which type_of_name reads back
// for codes 1 to 255.
std::string type_name(FieldType type) {
  for (const TypeName& t : kTypeNames) {
    if (t.type == type) return t.name;
  }
  return kOtherTypePrefix + std::to_string(static_cast<int>(type));
}

std::int32_t fixed_size(FieldType type) { return host::type::fixed_size(static_cast<std::uint8_t>(type)); }

// The path is joined into the message, as in "fields[0].size: expected a whole number", and also
// kept apart so that a caller can get it without parsing the text.
SchemaError::SchemaError(const std::string& path, const std::string& problem)
    : std::invalid_argument(path.empty() ? problem : path + ": " + problem), path_(path) {}

Schema Schema::from_json(std::string_view text) {
  Json document;
  try {
    document = api::parse_json(text);
  } catch (const api::JsonSyntaxError& error) {
    throw SchemaError("", error.what());
  }
  ObjectReader r(document, "");
  Schema schema;
  schema.table = r.text("table");
  schema.record_length = r.integer("record_length", 0, 1 << 30);
  schema.oem = r.flag("oem");
  if (r.take("collation") != nullptr) schema.collation = r.text("collation");
  const std::vector<Json>* fields = r.list("fields");
  if (fields == nullptr) throw SchemaError("fields", "missing");
  // Sizes first: a list longer than any table holds is refused before its
  // members are read.
  const std::vector<Json>* memos = r.list("memos");
  const std::vector<Json>* keys = r.list("keys");
  if (fields->size() > api::kMostFields) {
    throw SchemaError("fields", "at most " + std::to_string(api::kMostFields) + " fields, group members included");
  }
  api::check_counts(memos == nullptr ? 0 : memos->size(), keys == nullptr ? 0 : keys->size());
  for (std::size_t i = 0; i < fields->size(); ++i) {
    schema.fields.push_back(read_field((*fields)[i], item_path("fields", i)));
  }
  if (memos != nullptr) {
    for (std::size_t i = 0; i < memos->size(); ++i) schema.memos.push_back(read_memo((*memos)[i], item_path("memos", i)));
  }
  if (keys != nullptr) {
    for (std::size_t i = 0; i < keys->size(); ++i) schema.keys.push_back(read_key((*keys)[i], item_path("keys", i)));
  }
  r.finish();
  schema.validate();
  return schema;
}

std::string Schema::to_json() const {
  Json out = Json::object();
  if (!table.empty()) out.set("table", Json::string(table));
  // A length of 0 means none was given, and reading an absent member gives 0 again.
  if (record_length != 0) out.set("record_length", Json::integer(record_length));
  if (oem) out.set("oem", Json::boolean(true));
  out.set("collation", Json::string(collation));
  Json field_list = Json::array();
  for (const Field& field : fields) field_list.push(field_json(field));
  out.set("fields", std::move(field_list));
  Json memo_list = Json::array();
  for (const Memo& memo : memos) memo_list.push(memo_json(memo));
  out.set("memos", std::move(memo_list));
  Json key_list = Json::array();
  for (const Key& key : keys) key_list.push(key_json(key));
  out.set("keys", std::move(key_list));
  return out.write();
}

void Schema::validate() const { (void)api::Layout(*this); }

std::int32_t Schema::length() const {
  // Names do not change a layout: a stored schema that a new table could
  // not have (an unnamed key) still has its length.
  return api::Layout(*this, api::Layout::Rules::kStored).record_length();
}

}  // namespace v1
}  // namespace vlr
