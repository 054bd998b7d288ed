#include "props/fieldproperties.h"

#include <cstring>

#include "host/alloc.h"
#include "host/recordlayout.h"
#include "host/typenames.h"
#include "props/propertytext.h"

namespace vlr::props {
namespace {

// Fields.
constexpr int kMembers = 29458;
constexpr int kNameInFile = 29462;  // when it differs from the label
constexpr int kLabel = 29463;
constexpr int kDecimals = 29474;
constexpr int kElements = 29475;
constexpr int kOverlaid = 29476;
constexpr int kTypeName = 31745;
constexpr int kTotalSize = 31929;

// Memos.
constexpr int kMemoName = 29462;
constexpr int kMemoSecondName = 29463;
constexpr int kBinary = 29473;
constexpr int kMemoSize = 31929;
constexpr int kContents = 31935;
constexpr int kContentsToo = 31744;

constexpr char kMemoPadding = ' ';

}  // namespace

bool is_field_property(int number) {
  switch (number) {
    case kMembers: case kNameInFile: case kLabel: case kDecimals: case kElements: case kOverlaid:
    case kTypeName: case kTotalSize:
      return true;
    default:
      return false;
  }
}

bool is_memo_property(int number) {
  switch (number) {
    case kMemoName: case kMemoSecondName: case kBinary: case kMemoSize: case kContents: case kContentsToo:
      return true;
    default:
      return false;
  }
}

std::string read_field_property(const host::FieldDescriptor& field, int number) {
  switch (number) {
    case kMembers:
      return decimal(field.type == host::type::kGroup ? field.members : 1);
    case kNameInFile: {
      const char* name = field.file_name;
      const bool same = name == nullptr || (field.label != nullptr && std::strcmp(name, field.label) == 0);
      return same ? std::string() : std::string(name);
    }
    case kLabel:
      return text_of(field.label);
    case kDecimals:
      return decimal(field.type == host::type::kDecimal ? field.typed.decimal.decimals : 0);
    case kElements:
      return decimal(field.elements == 1 ? 0 : field.elements);
    case kOverlaid:
      return decimal(field.overlaid_field);
    case kTypeName:
      return _drv_GetTypeName(field.type);
    case kTotalSize:
      return decimal(field.total_size);
    default:
      return {};
  }
}

std::string read_memo_property(const host::MemoDescriptor& memo, int number) {
  switch (number) {
    case kMemoName:
      return text_of(memo.name);
    case kMemoSecondName:
      return text_of(memo.second_name);
    case kBinary:
      return truth((memo.flags & kMemoBinary) != 0);
    case kMemoSize:
      return decimal(memo.size);
    case kContents:
    case kContentsToo:
      if (memo.buffer == nullptr) return {};
      return std::string(memo.buffer, static_cast<std::size_t>(memo.size));
    default:
      return {};
  }
}

void set_field_property(host::FieldDescriptor& field, int number, std::string_view value) {
  if (number != kNameInFile) return;
  auto* copy = static_cast<char*>(host::allocate(value.size() + 1));
  if (copy == nullptr) return;
  std::memcpy(copy, value.data(), value.size());
  copy[value.size()] = '\0';
  host::release(field.file_name);
  field.file_name = copy;
}

void set_memo_property(host::MemoDescriptor& memo, int number, std::string_view value) {
  if ((number != kContents && number != kContentsToo) || memo.buffer == nullptr) return;
  const auto size = static_cast<std::size_t>(memo.size);
  const std::size_t copied = value.size() < size ? value.size() : size;
  std::memcpy(memo.buffer, value.data(), copied);
  std::memset(memo.buffer + copied, kMemoPadding, size - copied);
}

}  // namespace vlr::props
