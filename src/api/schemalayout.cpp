/*
 * Turns a schema into the flat tables of items, memos and keys that Layout answers from, and
 * refuses a faulty schema by throwing with the path of the member at fault. The constructor drives
 * the work: it counts, lays the fields out recursively, fixes the record length, and then resolves
 * memos and keys against the fields. That order matters, because memo names are compared with
 * field names and key components become item numbers. Names are converted to the file's character
 * set and folded to upper case before they are compared. A stored definition is excused from the
 * name rules on presence, length and uniqueness, but not from the structural checks.
 */
#include "api/schemalayout.h"

#include "api/ansitext.h"
#include "host/runtime.h"

namespace vlr::api {

void check_counts(std::size_t memos, std::size_t keys) {
  if (memos > static_cast<std::size_t>(host::driver_limit::kMostMemos)) {
    throw vlr::SchemaError("memos", "at most " + std::to_string(host::driver_limit::kMostMemos) + " memos and BLOBs");
  }
  if (keys > static_cast<std::size_t>(host::driver_limit::kMostKeys)) {
    throw vlr::SchemaError("keys", "at most " + std::to_string(host::driver_limit::kMostKeys) + " keys");
  }
}

namespace {

using vlr::FieldType;
using vlr::SchemaError;

// The name and picture limits count bytes after conversion, not bytes of UTF-8. Sixteen bytes of
// DECIMAL make 2 * 16 - 1 = 31 digits.
constexpr std::size_t kLongestName = 100;
constexpr std::size_t kLongestPicture = 31;
constexpr std::size_t kMostDimensions = 4;
constexpr std::int32_t kLargestDecimal = 16;

bool is_text(FieldType type) {
  return type == FieldType::kString || type == FieldType::kCString || type == FieldType::kPString;
}

// The types the driver serves at a field's own offset; any other type only
// over an earlier field.
bool stands_alone(FieldType type) {
  // The range test relies on the numeric values of the enumerators, so renumbering FieldType would
  // change which types may stand without an overlay.
  const auto code = static_cast<int>(type);
  return (code >= 1 && code <= 10) || is_text(type) || type == FieldType::kGroup;
}

// Extends an error path by one member: "fields[2]" and "size" give "fields[2].size".
std::string at(const std::string& path, const char* member) { return path + "." + member; }

// A type whose size is fixed takes that size unless the field gives its
// own: a stored field may be wider or narrower than its type, and the
// driver weighs its bytes as they are.
std::int32_t element_size_of(const vlr::Field& field, const std::string& path) {
  // Zero from fixed_size means the type has no size of its own, so the field must give one. Groups
  // do not come through here; their size is worked out from their members.
  const std::int32_t fixed = vlr::fixed_size(field.type);
  if (fixed != 0 && field.size == 0) return fixed;
  if (field.size < 1 || field.size > host::driver_limit::kLargestRecord) {
    throw SchemaError(at(path, "size"), "a " + vlr::type_name(field.type) + " needs a size from 1 to " +
                                            std::to_string(host::driver_limit::kLargestRecord));
  }
  if (field.type == FieldType::kDecimal && field.size > kLargestDecimal) {
    throw SchemaError(at(path, "size"), "a DECIMAL holds at most " + std::to_string(kLargestDecimal) + " bytes");
  }
  return field.size;
}

void check_extras(const vlr::Field& field, const std::string& path, bool stored) {
  if (field.type == FieldType::kDecimal) {
    // Two digits fit in a byte, less one half byte for the sign: 6 bytes hold 11 digits, so 11
    // decimals pass and 12 are refused.
    if (field.decimals > 2 * field.size - 1) {
      throw SchemaError(at(path, "decimals"), "a DECIMAL of " + std::to_string(field.size) + " bytes has " +
                                                  std::to_string(2 * field.size - 1) + " digits");
    }
  } else if (field.decimals != 0) {
    throw SchemaError(at(path, "decimals"), "only a DECIMAL has decimals");
  }
  if (!field.picture.empty()) {
    if (!is_text(field.type)) throw SchemaError(at(path, "picture"), "only a text field has a picture");
    // The conversion also rejects a NUL or a character that cannot be converted, for stored
    // definitions too; only the length limit is waived for them.
    if (ansi_name(field.picture, at(path, "picture"), false, stored).size() > kLongestPicture && !stored) {
      throw SchemaError(at(path, "picture"), "longer than 31 characters");
    }
  }
  if (field.type == FieldType::kGroup) {
    if (field.members.empty()) throw SchemaError(at(path, "members"), "a GROUP needs members");
  } else if (!field.members.empty()) {
    throw SchemaError(at(path, "members"), "only a GROUP has members");
  }
  if (field.dimensions.size() > kMostDimensions) {
    throw SchemaError(at(path, "dimensions"), "at most four dimensions");
  }
}

std::int32_t checked_element_count(const vlr::Field& field, const std::string& path) {
  // The count is 64 bits wide and is compared with the limit after each factor, so the next
  // multiplication by a 32-bit dimension cannot overflow. No dimensions leave it at 1; {2, 2}
  // gives 4.
  std::int64_t count = 1;
  for (std::size_t d = 0; d < field.dimensions.size(); ++d) {
    if (field.dimensions[d] < 1) {
      throw SchemaError(at(path, "dimensions") + "[" + std::to_string(d) + "]", "a dimension is at least 1");
    }
    count *= field.dimensions[d];
    if (count > host::driver_limit::kLargestRecord) throw SchemaError(at(path, "dimensions"), "larger than a record");
  }
  return static_cast<std::int32_t>(count);
}

}  // namespace

std::string ansi_name(std::string_view name, const std::string& path, bool may_be_empty, bool stored) {
  if (name.empty() && !may_be_empty && !stored) throw SchemaError(path, "a name is needed");
  // The file keeps names as zero-terminated texts: a NUL would cut one.
  if (name.find('\0') != std::string_view::npos) throw SchemaError(path, "holds a NUL character");
  std::optional<std::string> ansi = utf8_to_ansi(name);
  if (!ansi) throw SchemaError(path, "holds a character outside Windows-1252");
  // Measured on the converted text, where an accented letter takes one byte rather than the two it
  // has in UTF-8.
  if (ansi->size() > kLongestName && !stored) throw SchemaError(path, "longer than 100 characters");
  return *ansi;
}

std::string folded(std::string_view ansi) {
  std::string out(ansi);
  // Going through unsigned char keeps bytes from 0x80 up from reaching the call as negative
  // numbers. The input must already be converted; UTF-8 would be folded byte by byte.
  for (char& c : out) c = static_cast<char>(Hst$isftoupper(static_cast<unsigned char>(c)));
  return out;
}

namespace {

// The fields of a level and of every group in it, counted no further than
// past the most a definition holds.
std::size_t count_fields(const std::vector<vlr::Field>& fields, std::size_t counted) {
  for (const vlr::Field& field : fields) {
    // The running count is handed down and back up, so a group with two members adds 3. Above the
    // limit the result only says "too many" and is not an exact total.
    if (++counted > kMostFields) return counted;
    counted = count_fields(field.members, counted);
  }
  return counted;
}

}  // namespace

Layout::Layout(const vlr::Schema& schema, Rules rules) : stored_(rules == Rules::kStored) {
  if (schema.fields.empty()) throw SchemaError("fields", "a table needs at least one field");
  // Sizes first, so that a schema far too large is refused before its
  // members are checked one by one.
  if (count_fields(schema.fields, 0) > kMostFields) {
    throw SchemaError("fields", "at most " + std::to_string(kMostFields) + " fields, group members included");
  }
  check_counts(schema.memos.size(), schema.keys.size());
  // The extent can lie beyond the end of the consecutive fields: a 4-byte field with a 10-byte
  // overlay ends at 4 but needs a record of 10.
  std::int32_t extent = 0;
  const std::int32_t end = lay_level(schema.fields, "fields", 0, 0, false, extent);
  if (end > extent) extent = end;
  if (schema.record_length != 0 && schema.record_length < extent) {
    throw SchemaError("record_length", "shorter than the fields, which take " + std::to_string(extent) + " bytes");
  }
  // A length of 0 in the schema means "as long as the fields need"; a longer one leaves spare
  // bytes at the end.
  record_length_ = schema.record_length != 0 ? schema.record_length : extent;
  if (record_length_ > host::driver_limit::kLargestRecord) {
    throw SchemaError(schema.record_length != 0 ? "record_length" : "fields",
                      "a record of " + std::to_string(record_length_) + " bytes is above the largest, " +
                          std::to_string(host::driver_limit::kLargestRecord));
  }
  for (const Item& item : items_) {
    // The answer is looked up rather than taken from the item's own number, because a stored
    // definition may repeat a name and then the first item with it must win. The size test is the
    // same for each item, so just one of the two containers is filled.
    const int found = find_folded_field(item.name);
    if (items_.size() <= kListedItems) {
      spelt_list_.emplace_back(item.name, found);
    } else {
      spelt_items_.try_emplace(item.name, found);
    }
  }
  lay_memos(schema);
  lay_keys(schema);
  if (schema.collation != "BINARY" && schema.collation != "WESTERN") {
    throw SchemaError("collation", "\"" + schema.collation + "\" is not BINARY or WESTERN");
  }
}

std::int32_t Layout::lay_level(const std::vector<vlr::Field>& fields, const std::string& path, std::int32_t base,
                               int group, bool overlaying, std::int32_t& extent) {
  std::int32_t running = base;
  // Marks where this level's items begin, so that an overlay can be kept from reaching back to an
  // outer level.
  const std::size_t first = items_.size();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const vlr::Field& field = fields[i];
    const std::string here = path + "[" + std::to_string(i) + "]";
    Item item;
    item.name = field.name;
    item.ansi = ansi_name(field.name, at(here, "name"), false, stored_);
    const std::string key = folded(item.ansi);
    // One map serves the whole table, so a group member may not repeat a name used elsewhere. For
    // a stored definition emplace leaves the first entry in place, and later namesakes keep their
    // items but are not found by name.
    if (!field_items_.emplace(key, static_cast<int>(items_.size()) + 1).second && !stored_) {
      throw SchemaError(at(here, "name"), "a second field named " + field.name);
    }
    item.external = ansi_name(field.external_name, at(here, "external_name"), true, stored_);
    item.type = field.type;
    item.decimals = field.decimals;
    item.item = static_cast<int>(items_.size()) + 1;
    item.group = group;
    item.overlay = overlaying;
    item.offset = running;
    if (!field.over.empty()) {
      const std::string over = folded(ansi_name(field.over, at(here, "over"), false, stored_));
      const auto found = field_items_.find(over);
      const auto j = found == field_items_.end() ? items_.size() : static_cast<std::size_t>(found->second - 1);
      // The field's own name is already in the map and points at items_.size(), so a field laid
      // over itself fails here just like an unknown name. The group comparison rules out members
      // of a nested group, which also come after first.
      if (j < first || j >= items_.size() || items_[j].group != group) {
        throw SchemaError(at(here, "over"), "no earlier field " + field.over + " in the same group");
      }
      item.offset = items_[j].offset;
      item.overlay = true;
    }
    if (!stands_alone(field.type) && field.over.empty()) {
      throw SchemaError(at(here, "type"), "a " + vlr::type_name(field.type) + " can only lie over another field");
    }
    check_extras(field, here, stored_);
    // Dereferencing is sound because check_extras has already thrown for a picture that does not
    // convert; keep that call ahead of this line.
    item.picture = field.picture.empty() ? "" : *utf8_to_ansi(field.picture);
    item.elements = checked_element_count(field, here);
    item.dimensions = field.dimensions;
    // The group's item goes in before its members so that it gets the lower number. Use the index
    // afterwards, not a reference, since the recursion grows items_ and may move its storage.
    const std::size_t index = items_.size();
    items_.push_back(item);
    if (field.type == FieldType::kGroup) {
      // A group is as long as its members that lie one after the other;
      // an overlay reaching past them does not lengthen it.
      const std::int32_t end =
          lay_level(field.members, at(here, "members"), item.offset, item.item, items_[index].overlay, extent);
      items_[index].element_size = end - item.offset;
      // Nested items count too: a group holding a string, a group of two strings and an overlay
      // has 5.
      items_[index].members = static_cast<int>(items_.size() - index - 1);
    } else {
      items_[index].element_size = element_size_of(field, here);
    }
    // Multiplied in 64 bits, then checked, so that the narrowing below cannot lose anything.
    // Members of an array group have offsets for its first element only; the repeats show up in
    // this total.
    const std::int64_t total = static_cast<std::int64_t>(items_[index].element_size) * items_[index].elements;
    if (total > host::driver_limit::kLargestRecord) throw SchemaError(here, "larger than a record");
    items_[index].total = static_cast<std::int32_t>(total);
    // An overlay leaves the running offset alone, so the next plain field follows the last plain
    // one, while the extent below takes both kinds into account.
    if (field.over.empty()) running = item.offset + items_[index].total;
    if (item.offset + items_[index].total > extent) extent = item.offset + items_[index].total;
  }
  return running;
}

void Layout::lay_memos(const vlr::Schema& schema) {
  for (std::size_t i = 0; i < schema.memos.size(); ++i) {
    const vlr::Memo& memo = schema.memos[i];
    const std::string here = "memos[" + std::to_string(i) + "]";
    MemoItem item{memo.name, ansi_name(memo.name, at(here, "name"), false, stored_),
                  ansi_name(memo.second_name, at(here, "second_name"), true, stored_)};
    const std::string key = folded(item.ansi);
    // Works only once the fields are laid, as it reads the map they fill.
    if (!stored_ && field_items_.contains(key)) {
      throw SchemaError(at(here, "name"), "a field is named " + memo.name + " too");
    }
    for (const std::string& other : folded_memos_) {
      if (other == key && !stored_) throw SchemaError(at(here, "name"), "a second memo named " + memo.name);
    }
    if (memo.size < 0 || memo.size > host::driver_limit::kLargestMemo) {
      throw SchemaError(at(here, "size"), "a memo's size is from 0 to " + std::to_string(host::driver_limit::kLargestMemo));
    }
    memos_.push_back(std::move(item));
    // Pushed together with the item, so a position in the folded names is also a position in
    // memos_. Keys keep the same pairing.
    folded_memos_.push_back(key);
  }
}

void Layout::lay_keys(const vlr::Schema& schema) {
  for (std::size_t i = 0; i < schema.keys.size(); ++i) {
    const vlr::Key& key = schema.keys[i];
    const std::string here = "keys[" + std::to_string(i) + "]";
    if (key.unnamed && !stored_) throw SchemaError(at(here, "name"), "a name is needed");
    KeyItem laid{ansi_name(key.name, at(here, "name"), false, stored_),
                 ansi_name(key.second_name, at(here, "second_name"), true, stored_), {}, {}};
    const std::string name = folded(laid.ansi);
    for (const std::string& other : folded_keys_) {
      if (other == name && !stored_) throw SchemaError(at(here, "name"), "a second key named " + key.name);
    }
    // These three rules hold for stored definitions as well: a run-time key has no components and
    // is on demand, and any other key has at least one component.
    if (key.run_time && !key.components.empty()) {
      throw SchemaError(at(here, "components"), "a run-time key is declared without components");
    }
    if (!key.run_time && key.components.empty()) {
      throw SchemaError(at(here, "components"), "a key needs components, unless it is a run-time key");
    }
    if (key.run_time && !key.on_demand) {
      throw SchemaError(at(here, "flags"), "a run-time key is maintained on demand: add on_demand");
    }
    for (std::size_t c = 0; c < key.components.size(); ++c) {
      const std::string component = at(here, "components") + "[" + std::to_string(c) + "].field";
      const int number = find_field(key.components[c].field);
      if (number == 0) throw SchemaError(component, "no field named " + key.components[c].field);
      // A field with the single dimension 1 still passes, as it has one element.
      if (item(number).elements > 1) throw SchemaError(component, key.components[c].field + " is an array");
      laid.components.push_back(number);
      laid.descending.push_back(key.components[c].descending);
    }
    keys_.push_back(std::move(laid));
    folded_keys_.push_back(name);
  }
}

namespace {

int find_folded(const std::vector<std::string>& names, std::string_view name) {
  std::optional<std::string> ansi = utf8_to_ansi(name);
  // A name that cannot be converted cannot match, so it counts as not found instead of throwing.
  // The answer is -1 because 0 is a valid position.
  if (!ansi) return -1;
  const std::string key = folded(*ansi);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == key) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

int Layout::find_field(std::string_view name) const {
  // Exact spellings are tried first; another case, such as "id" for "ID", misses both containers
  // and falls through to the folded lookup.
  for (const auto& [spelt, item] : spelt_list_) {
    if (spelt.size() == name.size() && spelt == name) return item;
  }
  if (const auto spelt = spelt_items_.find(name); spelt != spelt_items_.end()) return spelt->second;
  return find_folded_field(name);
}

int Layout::find_folded_field(std::string_view name) const {
  std::optional<std::string> ansi = utf8_to_ansi(name);
  // Here 0 can mean "not found" because item numbers start at 1.
  if (!ansi) return 0;
  const auto found = field_items_.find(folded(*ansi));
  return found == field_items_.end() ? 0 : found->second;
}
int Layout::find_memo(std::string_view name) const { return find_folded(folded_memos_, name); }
int Layout::find_key(std::string_view name) const { return find_folded(folded_keys_, name); }

}  // namespace vlr::api
