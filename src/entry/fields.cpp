// The field descriptors: one per item of the record layout after the record
// itself, walked level by level so that groups nest and overlays are found.
#include <cstring>

#include "entry/attach.h"
#include "entry/textcopy.h"
#include "host/alloc.h"
#include "host/recordlayout.h"

namespace vlr::entry {
namespace {

using host::HostError;

// The range test relies on the type codes from kByte to kDecimal being consecutive; text types and
// groups are let in separately.
bool is_supported_type(std::uint8_t type) {
  return (type >= host::type::kByte && type <= host::type::kDecimal) || host::type::is_text(type) ||
         type == host::type::kGroup;
}


// Fills table->fields from the layout, one descriptor per item, with item n at index n - 1. Take a
// 4-byte item 1 at offset 0, a 12-byte group as item 2 at offset 4 with members 3 and 4, and an
// item 5 at offset 4. The running offset goes 0, 4, 16; the walk steps from item 2 to item 5,
// which starts below 16 and so is recorded as an overlay of item 2.
class FieldWalk {
 public:
  FieldWalk(host::OpenTable* table, const class_descriptor* layout) : table_(table), layout_(layout) {}

  // Walks the items from `first` up to `end` (exclusive): one level of the
  // layout whose running offset starts at `base`.
  HostError walk_level(int first, int end, std::int32_t base, bool overlaying) {
    std::int32_t running = base;
    int item = first;
    while (item < end) {
      const HostFieldDesc* source = layout_->FieldDesc(item);
      host::FieldDescriptor& field = table_->fields[item - 1];
      if (HostError error = copy_item(field, *source, item); error != HostError::kNone) return error;
      field.overlay = overlaying ? 1 : 0;
      // Items must follow each other without gaps: a start beyond the running offset is refused.
      if (source->offset > running) return HostError::kInvalidLayout;
      if (source->offset < running) {
        // An overlay shares bytes already counted, so it does not advance the running offset. It
        // must start exactly where an earlier item of the same level starts.
        field.overlay = 1;
        field.overlaid_field = find_at_offset(first, item, source->offset);
        if (field.overlaid_field == 0) return HostError::kInvalidLayout;
      } else {
        running += field.total_size;
      }
      // An overlay may have an unsupported type, because the item it lies over already describes
      // those bytes.
      if (!is_supported_type(field.type) && field.overlay == 0) return HostError::kUnsupportedType;
      int next = item + 1;
      if (field.type == host::type::kGroup) {
        next = item + 1 + field.members;
        // A negative member count would keep the walk from moving forward, and one too large would
        // run past this level.
        if (field.members < 0 || next > end) return HostError::kInvalidLayout;
        // Member offsets count from the start of the record, so the group's own offset is the
        // base. Members of an overlaying group are marked as overlays too, though overlaid_field
        // stays 0 unless they overlay a sibling.
        HostError error = walk_level(item + 1, next, source->offset, field.overlay != 0);
        if (error != HostError::kNone) return error;
      }
      item = next;
    }
    return HostError::kNone;
  }

 private:
  // The item of this level, before `item`, that starts at `offset`; 0 for none.
  int find_at_offset(int first, int item, std::int32_t offset) const {
    for (int candidate = first; candidate < item;) {
      const host::FieldDescriptor& earlier = table_->fields[candidate - 1];
      if (earlier.offset == offset) return candidate;
      // Steps over a group's members, which belong to a deeper level; the member count includes
      // those of nested groups.
      candidate += 1 + (earlier.type == host::type::kGroup ? earlier.members : 0);
    }
    return 0;
  }

  HostError copy_item(host::FieldDescriptor& field, const HostFieldDesc& source, int item) {
    field.type = source.type;
    field.offset = source.offset;
    field.item_number = item;
    field.elements = element_count(source);
    // The size covers the whole array: 3 elements of 4 bytes take 12.
    field.total_size = field.elements * source.element_size;
    field.members = source.type == host::type::kGroup ? source.members : 0;
    TextCopy label = copy_host_text(source.label, kTextZeroTerminated);
    // Each copy is stored before its failure is tested, so free_fields can reach whatever was made
    // when the walk stops early.
    field.label = label.text;
    TextCopy external = copy_host_text(source.external_name, kTextZeroTerminated);
    field.external_name = external.text;
    if (label.failed || external.failed) return HostError::kOutOfMemory;
    field.no_external_name = source.external_name[0] == '\0' ? 1 : 0;
    // The name used in the file is the external name, or the label when there is none. It is a
    // copy of its own, because free_fields releases all three texts separately.
    const char* file_name = field.no_external_name != 0 ? source.label : source.external_name;
    TextCopy name = copy_host_text(file_name, kTextZeroTerminated);
    field.file_name = name.text;
    if (name.failed) return HostError::kOutOfMemory;
    if (source.type == host::type::kDecimal) {
      field.typed.decimal.decimals = source.decimals;
      field.typed.decimal.element_size = static_cast<std::uint8_t>(source.element_size);
    } else if (host::type::is_text(source.type)) {
      field.typed.text.element_size = source.element_size;
      TextCopy picture = copy_host_text(source.picture, kTextZeroTerminated);
      field.typed.text.picture = picture.text;
      if (picture.failed) return HostError::kOutOfMemory;
    }
    return HostError::kNone;
  }

  host::OpenTable* table_;
  const class_descriptor* layout_;
};

}  // namespace

HostError build_fields(host::OpenTable* table, const class_descriptor* layout) {
  const HostFieldDesc* record = layout == nullptr ? nullptr : layout->FieldDesc(0);
  // Item 0 is the record itself and must be a group; the descriptors start at item 1.
  if (record == nullptr || record->type != host::type::kGroup) return HostError::kInvalidLayout;
  int count = layout->NFields();
  if (count == 0) return HostError::kNone;
  table->fields = static_cast<host::FieldDescriptor*>(host::allocate_zeroed(sizeof(host::FieldDescriptor) * count));
  if (table->fields == nullptr) return HostError::kOutOfMemory;
  // Set before the walk, so that after a failure free_fields covers the whole array. Descriptors
  // the walk did not reach are still zero.
  table->field_count = count;
  return FieldWalk(table, layout).walk_level(1, count + 1, 0, false);
}

void free_fields(host::OpenTable* table) {
  for (int i = 0; i < table->field_count; ++i) {
    host::FieldDescriptor& field = table->fields[i];
    host::release(field.file_name);
    host::release(field.label);
    host::release(field.external_name);
    // A picture is set only for text types, so the type decides whether there is one to release.
    if (host::type::is_text(field.type)) host::release(field.typed.text.picture);
  }
  host::release(table->fields);
  // Clearing the pointer and the count lets a second call find no descriptors to go through.
  table->fields = nullptr;
  table->field_count = 0;
}

}  // namespace vlr::entry
