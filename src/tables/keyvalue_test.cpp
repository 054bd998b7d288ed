#include "tables/keyvalue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host/collation.h"
#include "host/recordlayout.h"
#include "platform/falsewarnings.h"
#include "tables/descriptors_testing.h"

namespace vlr::tables {
namespace {

using Bytes = std::vector<std::uint8_t>;
using descriptor_testing::TestTable;

Bytes bytes_of(const void* p, std::size_t n) {
  auto* b = static_cast<const std::uint8_t*>(p);
  return Bytes(b, b + n);
}

// Copies the value's bytes as they lie in memory, so the result is little-endian because the host
// is; on a big-endian machine the expected bytes below would not match.
template <typename T>
Bytes little_endian(T value) {
  return bytes_of(&value, sizeof value);
}

// Copies by length, so zero bytes inside the text survive. Callers with such text build the
// std::string with an explicit length, since a bare literal would end at its first zero.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Packed decimal of `size` bytes: sign half first, then the digits.
Bytes packed(long long value, std::size_t size) {
  Bytes out(size, 0);
  unsigned long long magnitude = value < 0 ? -value : value;
  // Digits fill from the low half of the last byte leftwards: packed(12, 2) puts 2 and 1 into byte
  // 1 and 0 into the low half of byte 0, giving 00 12. The loop stops one half short, which leaves
  // the high half of byte 0 for the sign.
  for (std::size_t nibble = 0; nibble < size * 2 - 1; ++nibble, magnitude /= 10) {
    std::size_t at = size - 1 - nibble / 2;
    out[at] |= static_cast<std::uint8_t>((magnitude % 10) << (nibble % 2 == 0 ? 0 : 4));
  }
  // packed(-12, 2) is F0 12. Its key is 7F ED, the complement of the 80 12 that 12 encodes to.
  if (value < 0) out[0] |= 0xF0;
  return out;
}

// A key and its record in one: the length of value is also the size of the field. The defaults let
// a case name just a type and a value.
struct OneKey {
  std::uint8_t type;
  Bytes value;
  bool descending = false;
  std::uint8_t flags = 0;
};

// The encoding of a one-component key over a field that is the whole record.
Bytes encoded(const OneKey& k, const KeyContext& context = {}) {
  auto size = static_cast<std::int32_t>(k.value.size());
  TestTable t({.record_length = size,
               .fields = {{.type = k.type, .offset = 0, .size = size}},
               .keys = {{"K", {{0, k.descending}}, k.flags}}});
  // encode writes key_length bytes, which for this key is the size of its one field.
  Bytes out(k.value.size());
  encode(t.key(0), k.value.data(), context, out.data());
  return out;
}

VLR_BEGIN_GCC_AGGREGATE_VECTORS
TEST(KeyValue, Encodings) {
  struct Case {
    OneKey key;
    Bytes expected;
  };
  const Case cases[] = {
      {{host::type::kShort, little_endian<std::int16_t>(-1)}, {0x7F, 0xFF}},
      {{host::type::kShort, little_endian<std::int16_t>(0)}, {0x80, 0x00}},
      {{host::type::kShort, little_endian<std::int16_t>(1)}, {0x80, 0x01}},
      {{host::type::kLong, little_endian<std::int32_t>(-2)}, {0x7F, 0xFF, 0xFF, 0xFE}},
      {{host::type::kUnsignedLong, little_endian<std::uint32_t>(1), true}, {0xFF, 0xFF, 0xFF, 0xFE}},
      {{host::type::kUnsignedShort, little_endian<std::uint16_t>(0x1234)}, {0x12, 0x34}},
      {{host::type::kDate, little_endian<std::uint32_t>(20261222)}, {0x01, 0x35, 0x29, 0x66}},
      {{host::type::kByte, {0x7F}, true}, {0x80}},
      {{host::type::kDouble, little_endian(1.0)}, {0xBF, 0xF0, 0, 0, 0, 0, 0, 0}},
      {{host::type::kDouble, little_endian(-1.0)}, {0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {{host::type::kDecimal, packed(-12, 2)}, {0x7F, 0xED}},
      {{host::type::kDecimal, packed(12, 2)}, {0x80, 0x12}},
      {{host::type::kCString, text(std::string("AB\0xy", 5))}, text(std::string("AB\0\0\0", 5))},
      {{host::type::kPString, text("\x02" "ABxy")}, text(std::string("AB\0\0\0", 5))},
      {{host::type::kPString, text("\x09" "ABCD")}, text(std::string("ABCD\0", 5))},  // count beyond the field
      {{host::type::kString, text("ab "), true}, {0x9E, 0x9D, 0xDF}},
      {{host::type::kString, text("Ab"), false, host::kKeyFlagNoCase}, text("ab")},
      {{host::type::kGroup, text("Ab\x01"), false, host::kKeyFlagNoCase}, text("ab\x01")},
      {{host::type::kGroup, {0x01, 0x80}, true}, {0xFE, 0x7F}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encoded(c.key), c.expected) << "type " << int(c.key.type);
  }
}
VLR_END_GCC_AGGREGATE_VECTORS

// Values listed in ascending order encode in ascending byte order, and in
// descending byte order for a descending component.
void expect_ordered(std::uint8_t type, const std::vector<Bytes>& ascending) {
  for (bool descending : {false, true}) {
    std::vector<Bytes> keys;
    for (const Bytes& value : ascending) keys.push_back(encoded({type, value, descending}));
    // Comparing neighbours is enough, since the order is transitive. Vectors of unsigned bytes
    // compare byte by byte from the front, as keys do.
    for (std::size_t i = 1; i < keys.size(); ++i) {
      if (descending) {
        EXPECT_GT(keys[i - 1], keys[i]) << "type " << int(type) << " value " << i;
      } else {
        EXPECT_LT(keys[i - 1], keys[i]) << "type " << int(type) << " value " << i;
      }
    }
  }
}

TEST(KeyValue, NumbersKeepTheirOrder) {
  std::vector<Bytes> doubles, floats, longs, decimals;
  for (double d : {-1e300, -2.0, -1.0, -0.5, 0.0, 1e-300, 1.0, 2.0, 1e300}) {
    doubles.push_back(little_endian(d));
    floats.push_back(little_endian(static_cast<float>(d == 1e300 ? 3e38 : d == -1e300 ? -3e38 : d)));
  }
  floats.erase(floats.begin() + 5);  // 1e-300 is 0 as a float
  for (std::int32_t v : {INT32_MIN, -65536, -1, 0, 1, 255, 256, INT32_MAX}) {
    longs.push_back(little_endian(v));
  }
  for (long long v : {-99999LL, -12345LL, -2LL, -1LL, 0LL, 1LL, 10LL, 99999LL}) {
    decimals.push_back(packed(v, 3));
  }
  expect_ordered(host::type::kDouble, doubles);
  expect_ordered(host::type::kFloat, floats);
  expect_ordered(host::type::kLong, longs);
  expect_ordered(host::type::kDecimal, decimals);
}

TEST(KeyValue, TextThroughTheCollation) {
  KeyContext western{.collation = host::western_collation().data()};
  auto key = [&](const std::string& s, std::uint8_t flags = 0) {
    return encoded({host::type::kString, text(s), false, flags}, western);
  };
  // Case-insensitive: only the case differs, the keys are equal.
  EXPECT_EQ(key("M\xDCLLER", host::kKeyFlagNoCase), key("m\xFCller", host::kKeyFlagNoCase));
  EXPECT_NE(key("M\xDCLLER"), key("m\xFCller"));
  // é sorts between e and f, not after z as its byte would.
  EXPECT_LT(key("e     "), key("\xE9     "));
  EXPECT_LT(key("\xE9     "), key("f     "));
  EXPECT_GT(encoded({host::type::kString, text("\xE9")}), encoded({host::type::kString, text("z")}));
  // A shorter text, padded, sorts before a longer one.
  EXPECT_LT(key("ab  "), key("ab c"));
  EXPECT_LT(encoded({host::type::kCString, text(std::string("ab\0\0", 4))}, western),
            encoded({host::type::kCString, text("ab c")}, western));
  // Stored in OEM, text is weighed as stored: À is kept as A.
  KeyContext oem{.collation = western.collation, .oem = true};
  EXPECT_EQ(encoded({host::type::kString, text("\xC0")}, oem),
            encoded({host::type::kString, text("A")}, oem));
}

TEST(KeyValue, LeftOutEntries) {
  struct Case {
    std::uint8_t type;
    Bytes value;
    bool left_out;
  };
  const Case cases[] = {
      {host::type::kString, text("    "), true},
      {host::type::kString, text("  x "), false},
      {host::type::kGroup, text("    "), true},
      {host::type::kCString, text(std::string("\0abc", 4)), true},
      {host::type::kCString, text(" "), false},
      {host::type::kPString, text(std::string("\0ab", 3)), true},
      {host::type::kPString, text(std::string("\1ab", 3)), false},
      {host::type::kLong, {0, 0, 0, 0}, true},
      {host::type::kLong, {0, 1, 0, 0}, false},
      {host::type::kDouble, Bytes(8, 0), true},
  };
  for (const Case& c : cases) {
    auto size = static_cast<std::int32_t>(c.value.size());
    for (std::uint8_t flags : {std::uint8_t{0}, host::kKeyFlagOmitEmpty}) {
      TestTable t({.record_length = size,
                   .fields = {{.type = c.type, .offset = 0, .size = size}},
                   .keys = {{"K", {{0}}, flags}}});
      EXPECT_EQ(is_left_out(t.key(0), c.value.data()), c.left_out && flags != 0)
          << "type " << int(c.type);
    }
  }
  // Every component must be empty.
  TestTable t({.record_length = 6,
               .fields = {{.type = host::type::kString, .offset = 0, .size = 2},
                          {.type = host::type::kLong, .offset = 2, .size = 4}},
               .keys = {{"K", {{0}, {1}}, host::kKeyFlagOmitEmpty}}});
  Bytes blank = {' ', ' ', 0, 0, 0, 0};
  Bytes numbered = {' ', ' ', 7, 0, 0, 0};
  EXPECT_TRUE(is_left_out(t.key(0), blank.data()));
  EXPECT_FALSE(is_left_out(t.key(0), numbered.data()));
}

class EntryTest : public ::testing::Test {
 protected:
  // A short at 0 and a 3-character string at 2; key 1 on the string, then
  // the short descending.
  TestTable t{{.record_length = 5,
               .fields = {{.type = host::type::kShort, .offset = 0, .size = 2},
                          {.type = host::type::kString, .offset = 2, .size = 3}},
               .keys = {{"UNIQUE", {{1}, {0, true}}}, {"DUPS", {{1}}, host::kKeyFlagDuplicates}}}};
  KeyContext context{.table_number = 0x01020304};
  Bytes record = {0x05, 0x00, 'a', 'b', 'c'};
};

TEST_F(EntryTest, LayoutWithAndWithoutDuplicates) {
  EXPECT_EQ(key_length(t.key(0)), 5u);
  tree::OwnedRecord unique = make_entry(t.key(0), record.data(), context);
  set_entry_record_number(*unique, 0x0A0B0C0D);
  EXPECT_EQ(+unique->key_length, 10);
  EXPECT_EQ(unique->data_length(), 4);
  EXPECT_EQ(bytes_of(unique->bytes(), unique->total_length),
            (Bytes{1, 2, 3, 4, 0, 'a', 'b', 'c', 0x7F, 0xFA, 0x0A, 0x0B, 0x0C, 0x0D}));
  EXPECT_EQ(entry_record_number(*unique), 0x0A0B0C0Du);

  tree::OwnedRecord dups = make_entry(t.key(1), record.data(), context);
  set_entry_record_number(*dups, 7);
  EXPECT_EQ(+dups->key_length, 12);
  EXPECT_EQ(dups->data_length(), 0);
  EXPECT_EQ(bytes_of(dups->bytes(), dups->total_length),
            (Bytes{1, 2, 3, 4, 1, 'a', 'b', 'c', 0, 0, 0, 7}));

  tree::OwnedRecord probe = make_entry(t.key(0), nullptr, context);
  EXPECT_EQ(bytes_of(probe->bytes(), probe->total_length),
            (Bytes{1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(EntryTest, EqualValuesWithDuplicatesOrderByRecordNumber) {
  tree::OwnedRecord first = make_entry(t.key(1), record.data(), context);
  tree::OwnedRecord second = make_entry(t.key(1), record.data(), context);
  set_entry_record_number(*first, 0x100);
  set_entry_record_number(*second, 0xFF);
  EXPECT_GT(pagefile::compare_records(*first, *second), 0);
  // Without duplicates the record number is data: the keys are equal.
  tree::OwnedRecord a = make_entry(t.key(0), record.data(), context);
  tree::OwnedRecord b = make_entry(t.key(0), record.data(), context);
  set_entry_record_number(*a, 1);
  set_entry_record_number(*b, 2);
  EXPECT_EQ(pagefile::compare_records(*a, *b), 0);
}

}  // namespace
}  // namespace vlr::tables
