/*
 * Answers a key's numbered properties as text, with one switch case for each number. Flags become
 * truth texts, components are looked up by index, and the value is encoded from the record buffer
 * at each request. Nothing is kept between calls, so an answer reflects the descriptor and the
 * buffer as they stand. A number outside the switch gives nullopt, which stays distinct from the
 * empty text of a false or missing answer.
 */
#include "props/keyproperties.h"

#include <vector>

#include "props/propertytext.h"
#include "tables/keyvalue.h"
#include "tables/opentable.h"

namespace vlr::props {
namespace {

constexpr int kName = 29462;
constexpr int kSecondName = 29463;
constexpr int kValue = 29466;
constexpr int kDuplicates = 29467;
constexpr int kOmitsEmpty = 29468;
constexpr int kNoCase = 29469;
constexpr int kHostBit4 = 29470;
constexpr int kComponentField = 29471;
constexpr int kComponentDescending = 29472;
constexpr int kKind = 31745;
constexpr int kKeyOfField = 31851;

constexpr const char* kMaintainedOnDemand = "INDEX";
constexpr const char* kMaintainedAlways = "KEY";

// The index counts from 1, so 1 is components[0]; an index out of range gives null, which the
// callers test before use.
const host::KeyComponent* component(const host::KeyDescriptor& key, std::int32_t index) {
  if (index < 1 || index > key.component_count || key.components == nullptr) return nullptr;
  return &key.components[index - 1];
}

// The key's value of the record buffer, in the byte form its entries order by.
std::string value_of(const host::OpenTable& table, const host::KeyDescriptor& key) {
  if (table.record == nullptr) return {};
  std::vector<std::uint8_t> value(tables::key_length(key));
  // Without a Table behind the host's structure a default key context serves, so the value can
  // still be encoded.
  const tables::Table* open = tables::Table::of(&table);
  encode(key, table.record, open != nullptr ? open->key_context() : tables::KeyContext{}, value.data());
  // Built from iterators, the text keeps zero bytes inside the value and is as long as the key.
  return std::string(value.begin(), value.end());
}

// The key's number (from 1) when field `index` is one of its components, else 0.
int key_of_field(const host::KeyDescriptor& key, std::int32_t index) {
  for (int c = 0; c < key.component_count; ++c) {
    // position counts from 0; the added 1 keeps 0 free to mean no match.
    const host::FieldDescriptor* field = key.components[c].field;
    if (field != nullptr && field->item_number == index) return key.position + 1;
  }
  return 0;
}

}  // namespace

std::optional<std::string> read_key_property(const host::OpenTable& table, const host::KeyDescriptor& key,
                                             int number, std::int32_t index) {
  switch (number) {
    case kName:
      return text_of(key.name);
    case kSecondName:
      return text_of(key.second_name);
    case kValue:
      return value_of(table, key);
    case kDuplicates:
      // A key maintained on demand answers true even when its own duplicates flag is not set.
      return truth((key.flags & (host::kKeyFlagDuplicates | host::kKeyFlagOnDemand)) != 0);
    case kOmitsEmpty:
      return truth((key.flags & host::kKeyFlagOmitEmpty) != 0);
    case kNoCase:
      return truth((key.flags & host::kKeyFlagNoCase) != 0);
    case kHostBit4:
      return truth((key.flags & host::kKeyFlagHost4) != 0);
    case kComponentField: {
      const host::KeyComponent* c = component(key, index);
      return c == nullptr || c->field == nullptr ? std::string() : decimal(c->field->item_number);
    }
    case kComponentDescending: {
      const host::KeyComponent* c = component(key, index);
      return truth(c != nullptr && c->descending != 0);
    }
    case kKind:
      return (key.flags & host::kKeyFlagOnDemand) != 0 ? kMaintainedOnDemand : kMaintainedAlways;
    case kKeyOfField:
      return decimal(key_of_field(key, index));
    default:
      return std::nullopt;
  }
}

}  // namespace vlr::props
