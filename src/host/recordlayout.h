// The host's description of a record layout: one item per declared field,
// item 0 being the record itself (a group). The driver reads it through
// ClassDesc and the class_descriptor's NFields and FieldDesc.
#pragma once

#include <cstdint>
#include <vector>

#include "host/typecodes.h"


constexpr int kMaxDimensions = 4;
constexpr int kLayoutTextSize = 101;  // 100 characters and the terminator
constexpr int kPictureSize = 32;

// One item of a record layout.
struct HostFieldDesc {
  char label[kLayoutTextSize];
  char external_name[kLayoutTextSize];  // empty when none
  std::int8_t dimension_count;          // 0 for a single element
  std::int32_t dimensions[kMaxDimensions];
  std::uint8_t type;
  std::int32_t offset;        // in the record
  std::int32_t element_size;  // bytes of one element
  std::uint8_t decimals;
  char picture[kPictureSize];
  std::int32_t members;  // for a group: the items that follow inside it, nested ones included
};

// The elements of an item: the product of its dimensions, 1 without any.
inline std::int32_t element_count(const HostFieldDesc& item) {
  std::int32_t count = 1;
  for (int i = 0; i < item.dimension_count && i < kMaxDimensions; ++i) count *= item.dimensions[i];
  return count;
}

class class_descriptor {
 public:
  explicit class_descriptor(std::vector<HostFieldDesc> items) : items_(std::move(items)) {}
  // The number of items after item 0.
  int NFields() const { return items_.empty() ? 0 : static_cast<int>(items_.size()) - 1; }
  // Item 0 is the record; nullptr beyond the last item.
  const HostFieldDesc* FieldDesc(int item) const {
    if (item < 0 || item >= static_cast<int>(items_.size())) return nullptr;
    return &items_[static_cast<std::size_t>(item)];
  }

 private:
  std::vector<HostFieldDesc> items_;
};

// The class descriptor behind a record layout address (nullptr for none).
inline const class_descriptor* ClassDesc(const class_descriptor* layout) { return layout; }
