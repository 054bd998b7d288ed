#include "tables/keyvalue.h"

#include <algorithm>
#include <cstring>

#include "host/collation.h"
#include "host/recordlayout.h"
#include "pagefile/bytecoding.h"

namespace vlr::tables {
namespace {

constexpr std::uint8_t kTopBit = 0x80;
constexpr std::uint8_t kSignHalf = 0xF0;

// Host numbers have their low byte first; reversed, the high byte is compared first.
void reverse_copy(const std::uint8_t* in, std::uint32_t length, std::uint8_t* out) {
  std::reverse_copy(in, in + length, out);
}

// Copies count bytes and fills the rest of length with zeros.
void copy_padded(const std::uint8_t* in, std::uint32_t count, std::uint32_t length,
                 std::uint8_t* out) {
  std::memcpy(out, in, count);
  std::memset(out + count, 0, length - count);
}

void collate(std::uint8_t* text, std::uint32_t length, std::uint8_t flags,
             const KeyContext& context) {
  auto count = static_cast<std::int32_t>(length);
  const std::uint8_t* table =
      context.collation != nullptr ? context.collation : host::binary_collation().data();
  if ((flags & host::kKeyFlagNoCase) != 0) Hst$isfxlower(text, count, table);
  Hst$isfxconvert(text, count, context.oem ? 1 : 0, table);
}

// Encodes one component into length bytes at out. Negative floating and
// packed numbers are stored inverted (the component's direction flips for
// that value), so larger magnitudes sort first.
void encode_component(const host::KeyComponent& component, std::uint8_t flags,
                      const std::uint8_t* record, const KeyContext& context, std::uint8_t* out) {
  const host::FieldDescriptor& field = *component.field;
  auto length = static_cast<std::uint32_t>(field.total_size);
  if (length == 0) return;
  const std::uint8_t* in = record + field.offset;
  bool descending = component.descending != 0;
  switch (field.type) {
    case host::type::kShort:
    case host::type::kLong:
      reverse_copy(in, length, out);
      out[0] ^= kTopBit;
      break;
    case host::type::kUnsignedShort:
    case host::type::kDate:
    case host::type::kTime:
    case host::type::kUnsignedLong:
      reverse_copy(in, length, out);
      break;
    case host::type::kFloat:
    case host::type::kDouble:
      reverse_copy(in, length, out);
      if ((out[0] & kTopBit) != 0) {
        descending = !descending;
      } else {
        out[0] |= kTopBit;
      }
      break;
    case host::type::kDecimal:
      std::memcpy(out, in, length);
      if ((out[0] & kSignHalf) != 0) {
        out[0] &= static_cast<std::uint8_t>(~kSignHalf);
        descending = !descending;
      }
      out[0] ^= kTopBit;
      break;
    case host::type::kString:
    case host::type::kGroup:
      std::memcpy(out, in, length);
      collate(out, length, flags, context);
      break;
    case host::type::kCString: {
      const void* end = std::memchr(in, 0, length);
      auto count = end == nullptr ? length : static_cast<std::uint32_t>(
                                                 static_cast<const std::uint8_t*>(end) - in);
      copy_padded(in, count, length, out);
      collate(out, length, flags, context);
      break;
    }
    case host::type::kPString: {
      std::uint32_t count = std::min<std::uint32_t>(in[0], length - 1);
      copy_padded(in + 1, count, length, out);
      collate(out, length, flags, context);
      break;
    }
    default:
      std::memcpy(out, in, length);
      break;
  }
  if (descending) {
    for (std::uint32_t i = 0; i < length; ++i) out[i] = static_cast<std::uint8_t>(~out[i]);
  }
}

bool all_bytes(const std::uint8_t* bytes, std::int32_t length, std::uint8_t value) {
  return std::all_of(bytes, bytes + std::max(length, 0), [&](std::uint8_t b) { return b == value; });
}

bool is_empty(const host::FieldDescriptor& field, const std::uint8_t* record) {
  const std::uint8_t* bytes = record + field.offset;
  std::int32_t length = field.total_size;
  switch (field.type) {
    case host::type::kString:
    case host::type::kGroup:
      return all_bytes(bytes, length, ' ');
    case host::type::kCString:
    case host::type::kPString:
      return length <= 0 || bytes[0] == 0;
    default:
      return all_bytes(bytes, length, 0);
  }
}

}  // namespace

std::uint32_t key_length(const host::KeyDescriptor& key) {
  std::uint32_t total = 0;
  for (std::int32_t i = 0; i < key.component_count; ++i) {
    total += static_cast<std::uint32_t>(key.components[i].field->total_size);
  }
  return total;
}

void encode(const host::KeyDescriptor& key, const std::uint8_t* record, const KeyContext& context,
            std::uint8_t* destination) {
  for (std::int32_t i = 0; i < key.component_count; ++i) {
    const host::KeyComponent& component = key.components[i];
    encode_component(component, key.flags, record, context, destination);
    destination += component.field->total_size;
  }
}

bool is_left_out(const host::KeyDescriptor& key, const std::uint8_t* record) {
  if ((key.flags & host::kKeyFlagOmitEmpty) == 0) return false;
  for (std::int32_t i = 0; i < key.component_count; ++i) {
    if (!is_empty(*key.components[i].field, record)) return false;
  }
  return true;
}

tree::OwnedRecord make_entry(const host::KeyDescriptor& key, const std::uint8_t* record,
                       const KeyContext& context) {
  std::uint32_t value_length = key_length(key);
  bool duplicates = (key.flags & host::kKeyFlagDuplicates) != 0;
  std::uint32_t key_bytes = kEntryValueAt + value_length + (duplicates ? kEntryRecordNumberSize : 0);
  tree::OwnedRecord entry(pagefile::new_record(key_bytes, duplicates ? 0 : kEntryRecordNumberSize));
  std::uint8_t* bytes = entry->bytes();
  pagefile::put32_be(bytes, context.table_number);
  bytes[kEntryKeyNumberAt] = static_cast<std::uint8_t>(key.number_in_file);
  if (record != nullptr) {
    encode(key, record, context, bytes + kEntryValueAt);
  } else {
    std::memset(bytes + kEntryValueAt, 0, value_length);
  }
  set_entry_record_number(*entry, 0);
  return entry;
}

std::uint32_t entry_record_number(const pagefile::StoredRecord& entry) {
  const std::uint8_t* p = entry.bytes() + entry.total_length - kEntryRecordNumberSize;
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

void set_entry_record_number(pagefile::StoredRecord& entry, std::uint32_t number) {
  pagefile::put32_be(entry.bytes() + entry.total_length - kEntryRecordNumberSize, number);
}

}  // namespace vlr::tables
