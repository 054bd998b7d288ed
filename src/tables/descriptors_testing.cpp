#include "tables/descriptors_testing.h"

#include <cstring>

#include "host/alloc.h"
#include "host/typecodes.h"
#include "tables/definition.h"

namespace vlr::tables::descriptor_testing {
namespace {

char* owned(const char* text) {
  // Null stays null, which keeps an absent text apart from an empty one.
  if (text == nullptr) return nullptr;
  std::size_t size = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(host::allocate(size));
  std::memcpy(copy, text, size);
  return copy;
}

template <typename T>
T* array_of(std::size_t count) {
  // Zeroing leaves members that are not set later at 0 or null.
  return count == 0 ? nullptr : static_cast<T*>(host::allocate_zeroed(sizeof(T) * count));
}

}  // namespace

TestTable::TestTable(const TableDeclaration& layout) {
  table_.record_length = layout.record_length;
  table_.field_count = static_cast<std::int32_t>(layout.fields.size());
  table_.fields = array_of<host::FieldDescriptor>(layout.fields.size());
  for (std::size_t i = 0; i < layout.fields.size(); ++i) {
    const FieldDeclaration& s = layout.fields[i];
    host::FieldDescriptor& f = table_.fields[i];
    f.type = s.type;
    f.offset = s.offset;
    f.total_size = s.size;
    f.elements = s.elements;
    f.overlay = s.overlay;
    f.item_number = static_cast<std::int32_t>(i + 1);
    f.file_name = owned(s.name.c_str());
    f.label = owned(s.name.c_str());
    f.external_name = owned("");
    f.no_external_name = 1;
    if (s.type == host::type::kDecimal) {
      f.typed.decimal.decimals = s.decimals;
      f.typed.decimal.element_size = static_cast<std::uint8_t>(s.size / s.elements);
    } else if (host::type::is_text(s.type)) {
      f.typed.text.element_size = s.size / s.elements;
      f.typed.text.picture = owned(s.picture.c_str());
    }
  }
  table_.memo_count = static_cast<std::int32_t>(layout.memos.size());
  table_.memos = array_of<host::MemoDescriptor>(layout.memos.size());
  for (std::size_t i = 0; i < layout.memos.size(); ++i) {
    host::MemoDescriptor& m = table_.memos[i];
    m.name = owned(layout.memos[i].name);
    m.second_name = owned(layout.memos[i].second_name);
    m.size = layout.memos[i].size;
    m.flags = layout.memos[i].flags;
  }
  table_.key_count = static_cast<std::int32_t>(layout.keys.size());
  table_.keys = array_of<host::KeyDescriptor>(layout.keys.size());
  for (std::size_t i = 0; i < layout.keys.size(); ++i) {
    const KeyDeclaration& s = layout.keys[i];
    host::KeyDescriptor& k = table_.keys[i];
    k.owner = &table_;
    k.name = owned(s.name);
    k.second_name = owned(s.second_name);
    k.flags = s.flags;
    k.position = static_cast<std::int32_t>(i);
    k.number_in_file = static_cast<std::int32_t>(i);
    k.component_count = static_cast<std::int32_t>(s.components.size());
    k.components = array_of<host::KeyComponent>(s.components.size());
    for (std::size_t c = 0; c < s.components.size(); ++c) {
      k.components[c].field = &table_.fields[s.components[c].field];
      k.components[c].descending = s.components[c].descending ? 1 : 0;
    }
  }
}

TestTable::~TestTable() { free_definition(table_); }

}  // namespace vlr::tables::descriptor_testing
