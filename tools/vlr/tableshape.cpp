#include "tableshape.h"

#include <strings.h>

#include <algorithm>
#include <map>

#include "characters.h"
#include "host/layout.h"
#include "libraryshape.h"

namespace vlrtool {
namespace {

using vlr::FieldDescriptor;

constexpr std::uint8_t kMemoFlags = kMemoBinary | kMemoBlob;
// Key descriptor flags that the host's key flags carry in the same bits.
constexpr std::uint8_t kSameBitKeyFlags = 0x1F;

// An open group of the walk: the bytes of its first element, and how its
// elements repeat.
struct Group {
  int field;  // position in the field list
  std::int32_t start;
  std::int32_t end;
  std::int32_t elements;
  std::int32_t stride;
  bool overlaying;  // the group lies over an earlier field, and so do all its members
};

std::int32_t elements_of(const FieldDescriptor& f) { return f.elements > 0 ? f.elements : 1; }
std::int32_t element_size_of(const FieldDescriptor& f) { return f.total_size / elements_of(f); }

// Whether f lies inside the first element of group g. The definition keeps
// no member counts: a field belongs to the innermost group whose bytes hold
// it, which gives every layout the driver accepts its own groups back. An
// overlay at a group's first byte may lie over the group or over its first
// member, the same bytes; it is taken to lie over the group.
bool inside(const FieldDescriptor& f, const Group& g) {
  if (f.overlay != 0 && !g.overlaying && f.offset == g.start) return false;
  return f.offset >= g.start && f.offset < g.end && f.offset + f.total_size <= g.end;
}

// Walks the definition's fields in order with the groups each one is in.
class LayoutWalk {
 public:
  virtual ~LayoutWalk() = default;

  void run(const vlr::OpenTable& d) {
    std::vector<Group> open;
    for (int i = 0; i < d.field_count; ++i) {
      const FieldDescriptor& f = d.fields[i];
      while (!open.empty() && !inside(f, open.back())) {
        open.pop_back();
        end_group();
      }
      if (f.type == host_type::kGroup) {
        begin_group(i, f, open);
        open.push_back(
            {i, f.offset, f.offset + element_size_of(f), elements_of(f), element_size_of(f), f.overlay != 0});
      } else {
        field(i, f, open);
      }
    }
    while (!open.empty()) {
      open.pop_back();
      end_group();
    }
  }

 protected:
  virtual void begin_group(int position, const FieldDescriptor& f, const std::vector<Group>& open) = 0;
  virtual void end_group() = 0;
  virtual void field(int position, const FieldDescriptor& f, const std::vector<Group>& open) = 0;
};

// The name stored for a field, in the host's characters; F and the item
// number for a field stored without one.
std::string stored_name(const FieldDescriptor& f, int position) {
  if (f.file_name != nullptr && f.file_name[0] != '\0') return f.file_name;
  std::string name = "F";
  name += std::to_string(position + 1);
  return name;
}

std::string text(const char* value) { return value == nullptr ? std::string() : std::string(value); }

// Every offset of a field's values: the field's own elements inside each
// element of each group around it, outermost first.
void expand(const std::vector<Group>& open, std::size_t level, std::int32_t base, const FieldDescriptor& f,
            std::vector<std::int32_t>& offsets) {
  if (level == open.size()) {
    for (std::int32_t e = 0; e < elements_of(f); ++e) offsets.push_back(base + e * element_size_of(f));
    return;
  }
  for (std::int32_t e = 0; e < open[level].elements; ++e) {
    expand(open, level + 1, base + e * open[level].stride, f, offsets);
  }
}

class ShapeWalk : public LayoutWalk {
 public:
  ShapeWalk(const vlr::OpenTable& d, TableShape& shape)
      : d_(d), shape_(shape), column_of_(static_cast<std::size_t>(d.field_count), -1),
        last_member_(static_cast<std::size_t>(d.field_count), -1) {}

  std::vector<std::string> paths;  // the names of the groups around each column
  const std::vector<int>& column_of() const { return column_of_; }
  const std::vector<int>& last_member() const { return last_member_; }

 protected:
  void begin_group(int position, const FieldDescriptor& f, const std::vector<Group>&) override {
    groups_.push_back(position);
    path_.push_back(ansi_to_utf8(stored_name(f, position)));
  }
  void end_group() override {
    last_member_[static_cast<std::size_t>(groups_.back())] = last_field_;
    groups_.pop_back();
    path_.pop_back();
  }
  void field(int position, const FieldDescriptor& f, const std::vector<Group>& open) override {
    FieldColumn column;
    column.name = ansi_to_utf8(stored_name(f, position));
    column.type = f.type;
    column.element_size = element_size_of(f);
    if (f.type == host_type::kDecimal) column.decimals = f.typed.decimal.decimals;
    column.overlay = f.overlay != 0;
    expand(open, 0, f.offset, f, column.offsets);
    column.repeated = column.offsets.size() > 1;
    for (std::int32_t offset : column.offsets) {
      if (offset < 0 || column.element_size < 0 || offset + column.element_size > d_.record_length) {
        shape_.problem = "the stored definition places " + column.name + " beyond the record";
      }
    }
    std::string path;
    for (const std::string& group : path_) path += group + ".";
    paths.push_back(path);
    column_of_[static_cast<std::size_t>(position)] = static_cast<int>(shape_.fields.size());
    shape_.fields.push_back(std::move(column));
    last_field_ = position;
  }

 private:
  const vlr::OpenTable& d_;
  TableShape& shape_;
  std::vector<int> column_of_;    // by field position; -1 for a group
  std::vector<int> last_member_;  // by group position: its last field's position
  std::vector<int> groups_;
  std::vector<std::string> path_;
  int last_field_ = -1;
};

// Two columns may share a stored name (members of two groups); those get
// their groups' names in front, and any that still clash a number after.
void make_names_unique(TableShape& shape, const std::vector<std::string>& paths) {
  std::map<std::string, int> uses;
  auto key = [](const std::string& name) {
    std::string folded = name;
    for (char& c : folded) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return folded;
  };
  for (const FieldColumn& f : shape.fields) ++uses[key(f.name)];
  for (std::size_t i = 0; i < shape.fields.size(); ++i) {
    if (uses[key(shape.fields[i].name)] > 1 && !paths[i].empty()) shape.fields[i].name = paths[i] + shape.fields[i].name;
  }
  std::map<std::string, int> seen;
  auto settle = [&](std::string& name) {
    int& count = seen[key(name)];
    if (++count > 1) {
      name += '~';
      name += std::to_string(count);
    }
  };
  for (FieldColumn& f : shape.fields) settle(f.name);
  for (MemoColumn& m : shape.memos) settle(m.name);
}

class DeclarationWalk : public LayoutWalk {
 public:
  explicit DeclarationWalk(host::FileDeclaration& d) : d_(d) {}

 protected:
  void begin_group(int position, const FieldDescriptor& f, const std::vector<Group>&) override {
    std::vector<std::int32_t> dimensions;
    if (elements_of(f) > 1) dimensions.push_back(elements_of(f));
    d_.begin_group(stored_name(f, position), dimensions, f.offset);
  }
  void end_group() override { d_.end_group(); }
  void field(int position, const FieldDescriptor& f, const std::vector<Group>&) override {
    host::FieldSpec spec;
    spec.label = stored_name(f, position);
    spec.type = f.type;
    spec.offset = f.offset;
    spec.element_size = element_size_of(f);
    if (elements_of(f) > 1) spec.dimensions = {elements_of(f)};
    if (f.type == host_type::kDecimal) spec.decimals = f.typed.decimal.decimals;
    if (f.type >= host_type::kString && f.type <= host_type::kPString) spec.picture = text(f.typed.text.picture);
    d_.field(spec);
  }

 private:
  host::FileDeclaration& d_;
};

std::uint32_t host_key_flags(std::uint8_t flags) {
  std::uint32_t out = flags & kSameBitKeyFlags;
  if ((flags & (vlr::kKeyFlagOnDemand | vlr::kKeyFlagRunTime)) != 0) out |= kKeyOnDemand;
  return out;
}

}  // namespace

std::string FieldColumn::value_name(std::size_t i) const {
  return repeated ? name + "[" + std::to_string(i + 1) + "]" : name;
}

int TableShape::find_key(std::string_view name) const {
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (keys[k].name.size() == name.size() && strncasecmp(keys[k].name.data(), name.data(), name.size()) == 0) {
      return static_cast<int>(k);
    }
  }
  return -1;
}

TableShape shape_of(const vlr::OpenTable& d) {
  TableShape shape;
  shape.record_length = d.record_length;
  ShapeWalk walk(d, shape);
  walk.run(d);
  for (int i = 0; i < d.memo_count; ++i) {
    const vlr::MemoDescriptor& m = d.memos[i];
    shape.memos.push_back({ansi_to_utf8(text(m.name)), m.size, (m.flags & kMemoBinary) != 0,
                           (m.flags & kMemoBlob) != 0});
  }
  make_names_unique(shape, walk.paths);
  for (int k = 0; k < d.key_count; ++k) {
    const vlr::KeyDescriptor& key = d.keys[k];
    KeyShape out{ansi_to_utf8(text(key.name)), key.flags, {}};
    for (int c = 0; c < key.component_count; ++c) {
      const int position = static_cast<int>(key.components[c].field - d.fields);
      KeyPart part;
      part.descending = key.components[c].descending != 0;
      if (position < 0 || position >= d.field_count) continue;
      if (walk.column_of()[static_cast<std::size_t>(position)] >= 0) {
        part.columns.push_back(walk.column_of()[static_cast<std::size_t>(position)]);
      } else {
        // A group's key value is its members' bytes: its member columns that overlay nothing.
        for (int p = position + 1; p <= walk.last_member()[static_cast<std::size_t>(position)]; ++p) {
          const int column = walk.column_of()[static_cast<std::size_t>(p)];
          if (column >= 0 && !shape.fields[static_cast<std::size_t>(column)].overlay) part.columns.push_back(column);
        }
      }
      out.parts.push_back(std::move(part));
    }
    shape.keys.push_back(std::move(out));
  }
  return shape;
}

namespace {

// The key flags of a library key, in the bits of host/driverblocks.h.
std::uint8_t flags_of(const vlr::Key& key) {
  std::uint8_t flags = 0;
  const std::pair<bool, std::uint8_t> bits[] = {
      {key.duplicates, vlr::kKeyFlagDuplicates}, {key.omit_empty, vlr::kKeyFlagOmitEmpty},
      {key.case_insensitive, vlr::kKeyFlagNoCase}, {key.host_bit_3, vlr::kKeyFlagHost3},
      {key.host_bit_4, vlr::kKeyFlagHost4},       {key.on_demand, vlr::kKeyFlagOnDemand},
      {key.run_time, vlr::kKeyFlagRunTime},
  };
  for (const auto& [set, bit] : bits) flags = static_cast<std::uint8_t>(set ? flags | bit : flags);
  return flags;
}

// The groups around the field at place, outermost first.
std::vector<int> groups_around(const std::vector<vlr::FieldPlace>& places, int place) {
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
  if (level == chain.size()) {
    for (std::int32_t e = 0; e < std::max(f.elements, 1); ++e) offsets.push_back(base + e * f.size);
    return;
  }
  const vlr::FieldPlace& group = places[static_cast<std::size_t>(chain[level])];
  for (std::int32_t e = 0; e < std::max(group.elements, 1); ++e) {
    expand_place(places, chain, level + 1, base + e * group.size, f, offsets);
  }
}

}  // namespace

TableShape shape_of(const vlr::Table& table) {
  const vlr::RecordLayout& layout = table.layout();
  const vlr::Schema& schema = table.schema();
  const std::vector<vlr::FieldPlace>& places = layout.fields;
  TableShape shape;
  shape.record_length = layout.length;
  std::vector<int> column_of(places.size(), -1);
  std::vector<std::string> paths;
  // F and the item number for a field stored without a name, as above.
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
    for (std::size_t i = 0; i < places.size(); ++i) {
      if (places[i].name == name) return static_cast<int>(i);
    }
    return -1;
  };
  for (const vlr::Key& key : schema.keys) {
    KeyShape out{key.name, flags_of(key), {}};
    for (const vlr::Key::Component& c : key.components) {
      const int place = place_of(c.field);
      if (place < 0) continue;
      KeyPart part;
      part.descending = c.descending;
      if (column_of[static_cast<std::size_t>(place)] >= 0) {
        part.columns.push_back(column_of[static_cast<std::size_t>(place)]);
      } else {
        // A group's key value is its members' bytes: its member columns that overlay nothing.
        for (std::size_t p = 0; p < places.size(); ++p) {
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

host::FileDeclaration declaration_of(const std::string& file_name, const vlr::OpenTable& d) {
  host::FileDeclaration declaration(file_name);
  DeclarationWalk walk(declaration);
  walk.run(d);
  declaration.record_length(d.record_length);
  for (int i = 0; i < d.memo_count; ++i) {
    const vlr::MemoDescriptor& m = d.memos[i];
    declaration.memo({.name = text(m.name), .size = m.size, .flags = static_cast<std::uint8_t>(m.flags & kMemoFlags),
                      .second_name = text(m.second_name)});
  }
  for (int k = 0; k < d.key_count; ++k) {
    const vlr::KeyDescriptor& key = d.keys[k];
    host::KeySpec spec{.name = text(key.name), .components = {}, .flags = host_key_flags(key.flags),
                       .second_name = text(key.second_name)};
    for (int c = 0; c < key.component_count; ++c) {
      const int number = static_cast<int>(key.components[c].field - d.fields) + 1;
      spec.components.push_back(key.components[c].descending != 0 ? host::descending(number)
                                                                   : host::ascending(number));
    }
    declaration.key(spec);
  }
  return declaration;
}

}  // namespace vlrtool
