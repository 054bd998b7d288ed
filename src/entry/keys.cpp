// The key descriptors: one per declared key, with its components resolved to
// field descriptors; and the replacement of a key's components from a
// definition text.
#include <vector>

#include "entry/attach.h"
#include "entry/textcopy.h"
#include "host/alloc.h"
#include "host/runtime.h"

namespace vlr::entry {
namespace {

using host::HostError;

// Table number and key number before the components; the record number after
// them belongs to the key part when duplicates are allowed.
constexpr std::int32_t kKeyPrefix = 5;
// Counted by key_part_length only for a key that allows duplicates.
constexpr std::int32_t kRecordNumberSize = 4;

// The host's five low flag bits pass through unchanged, and the on-demand bit is translated on its
// own. An on-demand key declared without components also gets the run-time flag; a key without
// components that is not on demand does not.
std::uint8_t key_flags(std::uint32_t host_flags, int component_count) {
  auto flags = static_cast<std::uint8_t>(host_flags & 0x1F);
  if ((host_flags & kKeyOnDemand) != 0) {
    flags |= host::kKeyFlagOnDemand;
    if (component_count == 0) flags |= host::kKeyFlagRunTime;
  }
  return flags;
}

// Resolves the host's component values; the first bad one decides the error
// but the others are still filled.
HostError fill_components(host::OpenTable* table, host::KeyDescriptor& key, const HostKCB& block) {
  HostError error = HostError::kNone;
  for (int i = 0; i < key.component_count; ++i) {
    // A component value is a field number counted from 1, negative for descending: 3 gives index 2
    // ascending, and -3 gives ~(-3) = 2 descending. 0 becomes index -1 and fails the range check.
    // The complement cannot overflow, even for the smallest integer, where a negation would.
    std::int32_t value = block.components[i];
    bool descending = value < 0;
    std::int32_t index = descending ? ~value : value - 1;
    host::KeyComponent& component = key.components[i];
    component.descending = descending ? 1 : 0;
    if (index < 0 || index >= table->field_count) {
      if (error == HostError::kNone) error = HostError::kInvalidLayout;
      continue;
    }
    component.field = &table->fields[index];
    // A field with two or more elements is refused as a component, though its pointer stays filled
    // in. A component out of range keeps the null field of the zeroed array.
    if (component.field->elements >= 2 && error == HostError::kNone) error = HostError::kInvalidLayout;
  }
  return error;
}

// Links the descriptor and the host's block in both directions before the steps that can run out
// of memory. An error leaves what was allocated so far in the descriptor, where free_keys finds
// it.
HostError build_key(host::OpenTable* table, int position, HostKCB* block) {
  host::KeyDescriptor& key = table->keys[position];
  if (block == nullptr) return HostError::kInvalidLayout;
  block->drv_kcb = &key;
  key.owner = table;
  key.host_key = block;
  key.position = position;
  TextCopy name = copy_host_text(block->name, block->name_length);
  key.name = name.text;
  TextCopy second = copy_host_text(block->second_name, block->second_name_length);
  key.second_name = second.text;
  // Both copies are stored before either is checked: if one failed, the other already has its
  // owner.
  if (name.failed || second.failed) return HostError::kOutOfMemory;
  int count = block->components == nullptr ? 0 : block->component_count;
  key.flags = key_flags(block->flags, count);
  if (count == 0) return HostError::kNone;
  key.components = static_cast<host::KeyComponent*>(host::allocate_zeroed(sizeof(host::KeyComponent) * count));
  if (key.components == nullptr) return HostError::kOutOfMemory;
  // The count is set only once the array exists, because fill_components and key_part_length index
  // the array up to it.
  key.component_count = count;
  if (HostError error = fill_components(table, key, *block); error != HostError::kNone) return error;
  return key_part_length(&key) > tables::kMaxKeyPart ? HostError::kMismatch : HostError::kNone;
}

// One name of a definition text, with its direction.
struct NamedComponent {
  int field;
  bool descending;
};

// Compares without regard to case, by the host's own uppercase rule. Both names must end together,
// so "ID" does not match "IDX"; a field without a file name matches nothing.
bool names_field(const char* name, const char* end, const char* field_name) {
  if (field_name == nullptr) return false;
  const char* p = name;
  const char* q = field_name;
  for (; p != end && *q != '\0'; ++p, ++q) {
    if (Hst$isftoupper(static_cast<unsigned char>(*p)) != Hst$isftoupper(static_cast<unsigned char>(*q))) {
      return false;
    }
  }
  return p == end && *q == '\0';
}

// When two fields share a name, the first in field order wins.
int find_field(const host::OpenTable* table, const char* name, const char* end) {
  for (int i = 0; i < table->field_count; ++i) {
    if (names_field(name, end, table->fields[i].file_name)) return i;
  }
  return -1;
}

// Reads the names of a definition text; false at a name that matches no field.
bool parse_definition(const host::OpenTable* table, const char* text, std::vector<NamedComponent>& out) {
  // Names are separated by commas, each with an optional sign: "+NAME, -ID" gives NAME ascending
  // and ID descending. Blanks are skipped only before a sign or name; one before a comma counts as
  // part of the name. A text that is empty or all blanks succeeds with no names.
  const char* p = text;
  while (*p == ' ') ++p;
  if (*p == '\0') return true;
  for (;;) {
    bool descending = false;
    if (*p == '+' || *p == '-') descending = *p++ == '-';
    const char* name = p;
    while (*p != '\0' && *p != ',') ++p;
    int field = find_field(table, name, p);
    if (field < 0) return false;
    out.push_back(NamedComponent{field, descending});
    if (*p == '\0') return true;
    ++p;
    while (*p == ' ') ++p;
  }
}

}  // namespace

// Components of 20 and 2 bytes make 5 + 20 + 2 = 27, or 31 when duplicates are allowed. A
// component whose field was not resolved adds nothing.
std::int32_t key_part_length(const host::KeyDescriptor* key) {
  std::int32_t length = kKeyPrefix;
  for (int i = 0; i < key->component_count; ++i) {
    const host::FieldDescriptor* field = key->components[i].field;
    if (field != nullptr) length += field->total_size;
  }
  if ((key->flags & host::kKeyFlagDuplicates) != 0) length += kRecordNumberSize;
  return length;
}

HostError build_keys(host::OpenTable* table, HostFCB* file) {
  int count = file->keys == nullptr ? 0 : file->key_count;
  if (count > host::driver_limit::kMostKeys) return HostError::kMismatch;
  if (count == 0) return HostError::kNone;
  table->keys = static_cast<host::KeyDescriptor*>(host::allocate_zeroed(sizeof(host::KeyDescriptor) * count));
  if (table->keys == nullptr) return HostError::kOutOfMemory;
  for (int i = 0; i < count; ++i) {
    // Counted before it is built, so that after an error free_keys also covers the descriptor that
    // was left half filled.
    table->key_count = i + 1;
    HostError error = build_key(table, i, file->keys[i]);
    if (error != HostError::kNone) return error;
  }
  return HostError::kNone;
}

void free_keys(host::OpenTable* table) {
  for (int i = 0; i < table->key_count; ++i) {
    host::KeyDescriptor& key = table->keys[i];
    host::release(key.name);
    host::release(key.second_name);
    host::release(key.components);
    // The host's block points into the array released below, so its pointer must go first.
    if (key.host_key != nullptr) key.host_key->drv_kcb = nullptr;
  }
  host::release(table->keys);
  table->keys = nullptr;
  table->key_count = 0;
}

// The new list is built and measured aside, so the key keeps its old components on every error. A
// blank text is accepted and leaves the key with no components.
HostError set_key_components(host::OpenTable* table, host::KeyDescriptor* key, const char* text) {
  if (text == nullptr) return HostError::kOutOfMemory;
  std::vector<NamedComponent> named;
  if (!parse_definition(table, text, named)) return HostError::kInvalidKeyText;
  auto count = static_cast<int>(named.size());
  host::KeyComponent* components = nullptr;
  if (count > 0) {
    components = static_cast<host::KeyComponent*>(host::allocate_zeroed(sizeof(host::KeyComponent) * count));
    if (components == nullptr) return HostError::kOutOfMemory;
  }
  for (int i = 0; i < count; ++i) {
    components[i].field = &table->fields[named[static_cast<std::size_t>(i)].field];
    components[i].descending = named[static_cast<std::size_t>(i)].descending ? 1 : 0;
  }
  // A shallow copy, made only to measure the new list with the key's own flags. It shares the name
  // texts with the key, so nothing may be released through it.
  host::KeyDescriptor candidate = *key;
  candidate.components = components;
  candidate.component_count = count;
  if (key_part_length(&candidate) > tables::kMaxKeyPart) {
    host::release(components);
    return HostError::kMismatch;
  }
  // Nothing can fail from here on, so the old list can go.
  host::release(key->components);
  key->components = components;
  key->component_count = count;
  return HostError::kNone;
}

}  // namespace vlr::entry
