/*
 * Flattens a table's nested record layout into a list of columns, each with the byte offset of
 * every value it holds. shape_of walks the places once to build the columns, adds the memos, then
 * settles the names, and last resolves the keys. The key step relies on the place-to-column map
 * filled during that walk. Keys hold column indices and not names, so renaming a column does not
 * disturb them.
 */
#include "tableshape.h"

#include <strings.h>

#include <algorithm>
#include <map>

namespace vlrtool {
namespace {

// The groups around the field at place, outermost first.
std::vector<int> groups_around(const std::vector<vlr::FieldPlace>& places, int place) {
  // The group links are indices into places, and a negative one ends the walk. The walk goes from
  // the inside out, so inserting at the front gives outermost first; a field outside any group
  // gets an empty chain.
  std::vector<int> chain;
  for (int g = places[static_cast<std::size_t>(place)].group; g >= 0; g = places[static_cast<std::size_t>(g)].group) {
    chain.insert(chain.begin(), g);
  }
  return chain;
}

// Every offset of a field's values: its own elements inside each element of
// each group around it, outermost first.
void expand_place(const std::vector<vlr::FieldPlace>& places, const std::vector<int>& chain, std::size_t level,
                  std::int32_t base, const vlr::FieldPlace& f, std::vector<std::int32_t>& offsets) {
  // Each level of recursion fixes one element of one group, and past the last group the field's
  // own elements are written. For example, a field at offset 4 with 3 elements of 2 bytes, in a
  // group of 2 elements of 10 bytes, gives 4, 6, 8, 14, 16, 18.
  if (level == chain.size()) {
    // An element count of 0 means a plain field, which still has one value; the same holds for
    // groups below.
    for (std::int32_t e = 0; e < std::max(f.elements, 1); ++e) offsets.push_back(base + e * f.size);
    return;
  }
  const vlr::FieldPlace& group = places[static_cast<std::size_t>(chain[level])];
  for (std::int32_t e = 0; e < std::max(group.elements, 1); ++e) {
    expand_place(places, chain, level + 1, base + e * group.size, f, offsets);
  }
}

// Two columns may share a stored name (members of two groups); those get
// their groups' names in front, and any that still clash a number after.
void make_names_unique(TableShape& shape, const std::vector<std::string>& paths) {
  std::map<std::string, int> uses;
  auto key = [](const std::string& name) {
    std::string folded = name;
    // Folds ASCII letters only, so the bytes of multi-byte UTF-8 characters pass unchanged.
    for (char& c : folded) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return folded;
  };
  // All names are counted before any is changed, so each column of a clashing pair gets its
  // prefix, not just the second.
  for (const FieldColumn& f : shape.fields) ++uses[key(f.name)];
  for (std::size_t i = 0; i < shape.fields.size(); ++i) {
    // CITY in the groups HOME and WORK becomes HOME.CITY and WORK.CITY, while a CITY outside any
    // group has an empty path and stays as it is.
    if (uses[key(shape.fields[i].name)] > 1 && !paths[i].empty()) shape.fields[i].name = paths[i] + shape.fields[i].name;
  }
  std::map<std::string, int> seen;
  auto settle = [&](std::string& name) {
    // The first holder of a name keeps it, the second gets ~2 and the third ~3. Fields are settled
    // before memos, so a memo that clashes with a field is the one that changes.
    int& count = seen[key(name)];
    if (++count > 1) {
      name += '~';
      name += std::to_string(count);
    }
  };
  for (FieldColumn& f : shape.fields) settle(f.name);
  for (MemoColumn& m : shape.memos) settle(m.name);
}

}  // namespace

std::string FieldColumn::value_name(std::size_t i) const {
  return repeated ? name + "[" + std::to_string(i + 1) + "]" : name;
}

int TableShape::find_key(std::string_view name) const {
  for (std::size_t k = 0; k < keys.size(); ++k) {
    // The lengths are compared first because a string_view need not end in a null, and because
    // strncasecmp alone would accept a mere prefix.
    if (keys[k].name.size() == name.size() && strncasecmp(keys[k].name.data(), name.data(), name.size()) == 0) {
      return static_cast<int>(k);
    }
  }
  return -1;
}

TableShape shape_of(const vlr::Table& table) {
  const vlr::RecordLayout& layout = table.layout();
  const vlr::Schema& schema = table.schema();
  const std::vector<vlr::FieldPlace>& places = layout.fields;
  TableShape shape;
  shape.record_length = layout.length;
  // Maps a place's index to its column's index. Groups keep -1, which is how the key loop below
  // tells a group from a field.
  std::vector<int> column_of(places.size(), -1);
  // Runs parallel to shape.fields: one entry per column, pushed in the same order.
  std::vector<std::string> paths;
  // F and the item number for a field stored without a name.
  auto stored = [&](std::size_t place) {
    if (!places[place].stored_name.empty()) return places[place].stored_name;
    std::string name = "F";
    name += std::to_string(place + 1);
    return name;
  };
  for (std::size_t i = 0; i < places.size(); ++i) {
    const vlr::FieldPlace& f = places[i];
    if (f.type == vlr::FieldType::kGroup) continue;
    FieldColumn column;
    column.name = stored(i);
    column.type = static_cast<std::uint8_t>(f.type);
    column.element_size = f.size;
    column.decimals = f.type == vlr::FieldType::kDecimal ? f.decimals : 0;
    column.overlay = f.overlay;
    const std::vector<int> chain = groups_around(places, static_cast<int>(i));
    expand_place(places, chain, 0, f.offset, f, column.offsets);
    column.repeated = column.offsets.size() > 1;
    for (std::int32_t offset : column.offsets) {
      // A value may end exactly at the record's end: in a record of 100 bytes, 4 bytes at offset
      // 96 pass and at 97 do not. The loop carries on after a failure, so the message names the
      // last column that failed.
      if (offset < 0 || column.element_size < 0 || offset + column.element_size > layout.length) {
        shape.problem = "the stored definition places " + column.name + " beyond the record";
      }
    }
    std::string path;
    for (int g : chain) {
      path += stored(static_cast<std::size_t>(g));
      path += '.';
    }
    paths.push_back(path);
    column_of[i] = static_cast<int>(shape.fields.size());
    shape.fields.push_back(std::move(column));
  }
  for (const vlr::Memo& m : schema.memos) {
    shape.memos.push_back({m.name, m.size, m.binary, m.kind == vlr::MemoKind::kBlob});
  }
  make_names_unique(shape, paths);
  auto place_of = [&](const std::string& name) {
    // Compares the place's name, not the stored name the columns are built from, so a key
    // component is found whatever its column is called.
    for (std::size_t i = 0; i < places.size(); ++i) {
      if (places[i].name == name) return static_cast<int>(i);
    }
    return -1;
  };
  for (const vlr::Key& key : schema.keys) {
    KeyShape out{key.name, !key.duplicates, key.case_insensitive, key.omit_empty, {}};
    for (const vlr::Key::Component& c : key.components) {
      const int place = place_of(c.field);
      // A component that matches no place is left out, and the key keeps its other parts.
      if (place < 0) continue;
      KeyPart part;
      part.descending = c.descending;
      if (column_of[static_cast<std::size_t>(place)] >= 0) {
        part.columns.push_back(column_of[static_cast<std::size_t>(place)]);
      } else {
        // A group's key value is its members' bytes: its member columns that overlay nothing.
        for (std::size_t p = 0; p < places.size(); ++p) {
          // The chain holds every enclosing group, so members of groups nested inside the key's
          // group are included too.
          const std::vector<int> chain = groups_around(places, static_cast<int>(p));
          const int column = column_of[p];
          if (column < 0 || shape.fields[static_cast<std::size_t>(column)].overlay) continue;
          if (std::find(chain.begin(), chain.end(), place) != chain.end()) part.columns.push_back(column);
        }
      }
      out.parts.push_back(std::move(part));
    }
    shape.keys.push_back(std::move(out));
  }
  return shape;
}

}  // namespace vlrtool
