// The host's description of a record layout: one item per declared field,
// item 0 being the record itself (a group). The driver reads it through
// ClassDesc and the class_descriptor's NFields and FieldDesc.
#pragma once

#include <cstdint>
#include <vector>

// Host type codes (see docs/host.md for the size and form of each).
namespace host_type {
constexpr std::uint8_t kByte = 1;
constexpr std::uint8_t kShort = 2;
constexpr std::uint8_t kUnsignedShort = 3;
constexpr std::uint8_t kDate = 4;
constexpr std::uint8_t kTime = 5;
constexpr std::uint8_t kLong = 6;
constexpr std::uint8_t kUnsignedLong = 7;
constexpr std::uint8_t kFloat = 8;
constexpr std::uint8_t kDouble = 9;
constexpr std::uint8_t kDecimal = 10;  // packed decimal
constexpr std::uint8_t kString = 18;   // space padded
constexpr std::uint8_t kCString = 19;  // zero terminated
constexpr std::uint8_t kPString = 20;  // length byte first
constexpr std::uint8_t kMemoReference = 21;
constexpr std::uint8_t kGroup = 22;
constexpr std::uint8_t kBlobReference = 24;
constexpr std::uint8_t kBoolean = 27;
}  // namespace host_type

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
