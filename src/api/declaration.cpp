/*
 * Translates table definitions both ways: a schema and its layout into the declaration the driver
 * takes, and the descriptors of an open table back into a schema. Going out, groups become begin
 * and end calls around their fields. Coming back, the nesting is worked out from offsets, sizes
 * and overlay marks, with a stack of levels that stand for the groups still open. Names go out in
 * the file's character set and come back as UTF-8, made unique so that key components and overlays
 * can refer to fields by name.
 */
#include "api/declaration.h"

#include <limits>

#include "api/ansitext.h"
#include "host/blocks.h"
#include "platform/falsewarnings.h"

namespace vlr::api {
namespace {

using vlr::Field;
using vlr::FieldType;

// The declaration's option bit that the driver turns into the table's OEM
// option.
constexpr std::uint8_t kOptionOemText = 0x20;

std::uint32_t host_key_flags(const vlr::Key& key) {
  std::uint32_t flags = 0;
  if (key.duplicates) flags |= kKeyDuplicates;
  if (key.omit_empty) flags |= kKeyOmitEmpty;
  if (key.case_insensitive) flags |= kKeyNoCase;
  // schema_of fills these two from a table's stored key flags; here they go out again as bits 3
  // and 4.
  if (key.host_bit_3) flags |= 0x08;
  if (key.host_bit_4) flags |= 0x10;
  // A run-time key is declared as an on-demand one, so a declaration does not tell the two apart,
  // although schema_of reads them from separate flags.
  if (key.on_demand || key.run_time) flags |= kKeyOnDemand;
  return flags;
}

}  // namespace

// The layout gives converted names, offsets and sizes, the schema the flags. Keys and memos of the
// two are matched by index, so the layout must have been made from this very schema.
program::FileDeclaration declare_table(const std::string& name_text, const Layout& layout, const vlr::Schema& schema,
                                    const std::string& owner, bool create) {
  program::FileDeclaration d(name_text);
  d.owner(owner);
  d.option_bits(static_cast<std::uint8_t>((create ? kOptionCreate : 0) | (schema.oem ? kOptionOemText : 0)));
  std::vector<int> open_groups;  // the last item of each group begun
  const auto close_groups_before = [&](int item) {
    // The innermost group is on top, so groups close from the inside out, and several may close
    // before one item. A group that is item 2 with 3 members ends at item 5 and is closed before
    // item 6.
    while (!open_groups.empty() && open_groups.back() < item) {
      d.end_group();
      open_groups.pop_back();
    }
  };
  for (const Item& item : layout.items()) {
    close_groups_before(item.item);
    if (item.type == FieldType::kGroup) {
      d.begin_group(item.ansi, item.dimensions, item.offset);
      open_groups.push_back(item.item + item.members);
      continue;
    }
    d.field({.label = item.ansi,
             .type = static_cast<std::uint8_t>(item.type),
             .element_size = item.element_size,
             .dimensions = item.dimensions,
             .offset = item.offset,
             .external_name = item.external,
             .decimals = item.decimals,
             .picture = item.picture});
  }
  // No item follows to close the groups that reach the end of the record, so a number above every
  // item does it.
  close_groups_before(std::numeric_limits<int>::max());
  d.record_length(layout.record_length());
  for (std::size_t k = 0; k < layout.keys().size(); ++k) {
    const KeyItem& key = layout.keys()[k];
    program::KeyDeclaration declared{.name = key.ansi,
                                  .components = {},
                                  .flags = host_key_flags(schema.keys[k]),
                                  .second_name = key.second_name};
    for (std::size_t c = 0; c < key.components.size(); ++c) {
      declared.components.push_back(key.descending[c] ? program::descending(key.components[c])
                                                      : program::ascending(key.components[c]));
    }
    d.key(declared);
  }
  for (std::size_t m = 0; m < layout.memos().size(); ++m) {
    const vlr::Memo& memo = schema.memos[m];
    const std::uint8_t flags = static_cast<std::uint8_t>((memo.binary ? kMemoBinary : 0) |
                                                         (memo.kind == vlr::MemoKind::kBlob ? kMemoBlob : 0));
    d.memo({.name = layout.memos()[m].ansi, .size = memo.size, .flags = flags,
            .second_name = layout.memos()[m].second_name});
  }
  return d;
}

// Gives only the name and the owner, with a record length of 0 and no fields, keys or memos.
// Unlike declare_table it sets no create option.
program::FileDeclaration declare_unknown_table(const std::string& name_text, const std::string& owner) {
  program::FileDeclaration d(name_text);
  d.owner(owner);
  d.record_length(0);
  return d;
}

namespace {

std::string text_of(const char* ansi) { return ansi == nullptr ? std::string() : ansi_to_utf8(ansi); }

// A level of groups being rebuilt: where it starts and ends, whether it
// overlays, where its fields that follow one another have reached, and the
// fields placed in it with their offsets.
struct Level {
  std::int32_t start;
  // Exclusive, and 64 bits wide so that the record's own level can end beyond any 32-bit offset.
  std::int64_t end;
  bool overlaying;
  std::int32_t running;
  std::vector<Field>* fields;
  std::vector<std::int32_t> offsets;
};

// Whether a stored field belongs to the level, as the driver's walk of a
// declaration would have put it there.
bool belongs(const Level& level, const host::FieldDescriptor& d) {
  if (d.offset < level.start || d.offset >= level.end) return false;
  // Members of an overlaying group carry the overlay mark themselves, so a field without it lies
  // outside the group.
  if (level.overlaying && d.overlay == 0) return false;
  // A field beyond the running offset would leave a gap, which members that follow one another do
  // not have.
  if (d.offset > level.running) return false;
  // The file cannot tell an overlay of a group's first member from one of
  // the group itself; the group is the likelier.
  if (d.overlay != 0 && !level.overlaying && d.offset == level.start) return false;
  // At the running offset a field simply follows the last one. An overlay mark there makes sense
  // only if the group itself overlays.
  if (d.offset == level.running) return level.overlaying || d.overlay == 0;
  // Below the running offset a field can only overlay one that starts at the same place. With
  // members at 4 and 8 and the running offset at 12, a field at 8 belongs and one at 6 does not.
  for (std::int32_t offset : level.offsets) {
    if (offset == d.offset) return true;
  }
  return false;
}

Field field_of(const host::FieldDescriptor& d, const std::string& name) {
  Field field;
  field.name = name;
  field.type = static_cast<FieldType>(d.type);
  // A count of 0 means a single element and must not reach the division below.
  const std::int32_t elements = d.elements > 0 ? d.elements : 1;
  // The descriptor gives one count of elements, so an array comes back with a single dimension.
  if (elements > 1) field.dimensions = {elements};
  // A type of a fixed size keeps the stored size only where it differs.
  const std::int32_t element_size = d.total_size / elements;
  const std::int32_t fixed = vlr::fixed_size(field.type);
  if (field.type != FieldType::kGroup && element_size != fixed) field.size = element_size;
  if (field.type == FieldType::kDecimal) field.decimals = d.typed.decimal.decimals;
  if (field.type == FieldType::kString || field.type == FieldType::kCString || field.type == FieldType::kPString) {
    // For text types this replaces whatever the size comparison above has set.
    field.size = d.typed.text.element_size;
    field.picture = text_of(d.typed.text.picture);
  }
  return field;
}

// Unnamed fields are called after their item number, repeated names get it
// as a suffix, so that every field can be named.
VLR_BEGIN_GCC_STRING_RESTRICT
std::vector<std::string> unique_names(const host::OpenTable& table) {
  std::vector<std::string> names;
  std::vector<std::string> seen;
  for (int i = 0; i < table.field_count; ++i) {
    const char* stored = table.fields[i].file_name;
    std::string name = stored == nullptr || stored[0] == '\0' ? "F" + std::to_string(i + 1) : text_of(stored);
    const auto taken = [&](const std::string& candidate) {
      std::optional<std::string> ansi = utf8_to_ansi(candidate);
      // Names are compared folded, in the file's character set; a candidate that cannot be
      // converted is folded as it is.
      const std::string key = folded(ansi ? *ansi : candidate);
      for (const std::string& s : seen) {
        if (s == key) return true;
      }
      return false;
    };
    // The suffix goes on the stored name, not on the previous try: a third field that repeats NAME
    // becomes NAME_3, and NAME_1003 if that is taken too.
    for (int n = i + 1; taken(name); n += 1000) name = text_of(stored) + "_" + std::to_string(n);
    std::optional<std::string> ansi = utf8_to_ansi(name);
    seen.push_back(folded(ansi ? *ansi : name));
    names.push_back(name);
  }
  return names;
}
VLR_END_GCC_STRING_RESTRICT

}  // namespace

vlr::Schema schema_of(const host::OpenTable& table, const std::string& collation) {
  vlr::Schema schema;
  schema.collation = collation;
  // An open table holds the OEM option in bit 0x10, while a declaration carries it in 0x20.
  schema.oem = (table.option_bits & 0x10) != 0;
  const std::vector<std::string> names = unique_names(table);
  std::vector<Level> levels;
  // The record itself is the lowest level. The loop below never pops it, so a field that fits no
  // group lands here.
  levels.push_back(Level{0, std::numeric_limits<std::int64_t>::max(), false, 0, &schema.fields, {}});
  for (int i = 0; i < table.field_count; ++i) {
    const host::FieldDescriptor& d = table.fields[i];
    while (levels.size() > 1 && !belongs(levels.back(), d)) levels.pop_back();
    Level& level = levels.back();
    Field field = field_of(d, names[static_cast<std::size_t>(i)]);
    if (d.offset < level.running) {
      // The first field placed at the offset is the one named, so with several overlays of one
      // field each names that field and not another overlay. An overlay leaves the running offset
      // where it was.
      for (std::size_t s = 0; s < level.offsets.size(); ++s) {
        if (level.offsets[s] == d.offset) {
          field.over = (*level.fields)[s].name;
          break;
        }
      }
    } else {
      // Counts every element: a field at 10 with 60 bytes in all moves the running offset to 70.
      level.running = d.offset + d.total_size;
    }
    level.fields->push_back(std::move(field));
    level.offsets.push_back(std::int32_t{d.offset});  // a packed field, read by value
    if (d.type == static_cast<std::uint8_t>(FieldType::kGroup)) {
      const std::int32_t elements = d.elements > 0 ? d.elements : 1;
      // Members are described within the first element only: a group at 10 with 3 elements and 60
      // bytes in all ends at 30.
      const std::int32_t end = d.offset + d.total_size / elements;
      // Taken before the push, which may move the levels and leave the reference to this one
      // dangling. The pointer itself stays good because the outer list grows only after the
      // group's level has been popped.
      std::vector<Field>* members = &level.fields->back().members;
      levels.push_back(Level{d.offset, end, d.overlay != 0, d.offset, members, {}});
    }
  }
  for (int m = 0; m < table.memo_count; ++m) {
    const host::MemoDescriptor& d = table.memos[m];
    schema.memos.push_back({.name = text_of(d.name),
                            .kind = (d.flags & kMemoBlob) != 0 ? vlr::MemoKind::kBlob : vlr::MemoKind::kMemo,
                            .size = d.size,
                            .binary = (d.flags & kMemoBinary) != 0,
                            .second_name = text_of(d.second_name)});
  }
  for (int k = 0; k < table.key_count; ++k) {
    const host::KeyDescriptor& d = table.keys[k];
    vlr::Key key{.name = text_of(d.name),
                 .unnamed = d.name == nullptr,
                 .components = {},
                 .duplicates = (d.flags & host::kKeyFlagDuplicates) != 0,
                 .omit_empty = (d.flags & host::kKeyFlagOmitEmpty) != 0,
                 .case_insensitive = (d.flags & host::kKeyFlagNoCase) != 0,
                 .on_demand = (d.flags & host::kKeyFlagOnDemand) != 0,
                 .run_time = (d.flags & host::kKeyFlagRunTime) != 0,
                 .host_bit_3 = (d.flags & host::kKeyFlagHost3) != 0,
                 .host_bit_4 = (d.flags & host::kKeyFlagHost4) != 0,
                 .second_name = text_of(d.second_name)};
    for (int c = 0; c < d.component_count; ++c) {
      // A component points into the table's own field array, so the distance from its start is the
      // index into names; at() throws for one outside it.
      const auto index = static_cast<std::size_t>(d.components[c].field - table.fields);
      key.components.push_back({.field = names.at(index), .descending = d.components[c].descending != 0});
    }
    schema.keys.push_back(std::move(key));
  }
  // Set first, so that a layout that throws leaves the stored length in place; it is cleared to 0
  // when the layout comes to the same length.
  schema.record_length = table.record_length;
  try {
    if (Layout(schema, Layout::Rules::kStored).record_length() == table.record_length) schema.record_length = 0;
  } catch (const vlr::SchemaError&) {
    // A definition this library would not write keeps its length as stored.
  }
  return schema;
}

}  // namespace vlr::api
