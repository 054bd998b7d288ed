/*
 * Checks that records order by their key bytes alone, that the word-at-a-time comparison agrees
 * with a bytewise one, that the length limit holds, and that copies carry the right bytes. The
 * tests free the records they make, as no tree or arena owns them.
 */
#include "pagefile/storedrecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pagefile/corruption_testing.h"

namespace vlr::pagefile {
namespace {

StoredRecord* make(const std::string& key, const std::string& data = "") {
  StoredRecord* r = new_record(static_cast<std::uint32_t>(key.size()),
                               static_cast<std::uint32_t>(data.size()));
  std::memcpy(r->bytes(), key.data(), key.size());
  std::memcpy(r->data(), data.data(), data.size());
  return r;
}

TEST(StoredRecord, OrdersByKeyBytesThenKeyLength) {
  struct Case {
    std::string a, b;
    int sign;
  } cases[] = {
      {"AB", "ABC", -1},
      {std::string("\0\0\x01\x02", 4), std::string("\0\0\0\xFF", 4), 1},  // 258 after 255
      {"", std::string("\0", 1), -1},  // the minimum record comes first
      {"\x80", "\x7F", 1},            // bytes compare unsigned
      {"same", "same", 0},
  };
  for (const Case& c : cases) {
    // Were data compared too, the first case would flip, as ABzz sorts after ABCaa, and the last
    // would no longer be equal.
    StoredRecord* a = make(c.a, "zz");
    StoredRecord* b = make(c.b, "aa");  // data bytes never take part
    const int order = compare_records(*a, *b);
    // Reduces the result to -1, 0 or 1, so only its sign has to match.
    EXPECT_EQ((order > 0) - (order < 0), c.sign) << c.a << " vs " << c.b;
    free_record(a);
    free_record(b);
  }
}

// The comparison goes a word at a time: a difference in any byte of a key of
// any length, in either direction, and a key that is a prefix of the other,
// must order as a byte-by-byte comparison orders them.
TEST(StoredRecord, OrdersLikeBytewiseComparisonAtEveryPosition) {
  // 21 is 8 + 8 + 4 + 1, so the longest key passes through two full words, the half word and the
  // single-byte tail.
  for (std::uint32_t length = 0; length <= 21; ++length) {
    const std::string base = std::string(length, '\x7F');
    for (std::uint32_t at = 0; at < length; ++at) {
      for (const char changed : {'\x00', '\x80', '\xFF'}) {
        std::string other = base;
        other[at] = changed;
        StoredRecord* a = make(base);
        StoredRecord* b = make(other);
        // The base bytes are 0x7F, so a changed 0x00 makes the base the greater key, while 0x80
        // and 0xFF, taken as unsigned, make it the lesser.
        const int sign = static_cast<unsigned char>(changed) < 0x7F ? 1 : -1;
        EXPECT_EQ((compare_records(*a, *b) > 0) - (compare_records(*a, *b) < 0), sign) << length << " " << at;
        EXPECT_EQ((compare_records(*b, *a) > 0) - (compare_records(*b, *a) < 0), -sign) << length << " " << at;
        free_record(a);
        free_record(b);
      }
    }
    StoredRecord* shorter = make(base);
    // The extra byte has the lowest value there is, yet it must still make this key the greater
    // one.
    StoredRecord* longer = make(base + '\0');
    EXPECT_LT(compare_records(*shorter, *longer), 0) << length;
    EXPECT_GT(compare_records(*longer, *shorter), 0) << length;
    free_record(shorter);
    free_record(longer);
  }
}

TEST(StoredRecord, LongestRecordIs15093Bytes) {
  StoredRecord* r = new_record(100, kMaxRecordLength - 100);
  EXPECT_EQ(r->total_length, kMaxRecordLength);
  EXPECT_EQ(r->count, 0u);
  EXPECT_EQ(r->child, 0);
  free_record(r);
  // 100 + 14994 is 15094, one byte over the limit.
  EXPECT_EQ(corruption_number([] { free_record(new_record(100, kMaxRecordLength - 99)); }), 824);
  // In 32 bits this sum wraps to 1, which would pass a check of the sum alone.
  EXPECT_EQ(corruption_number([] { free_record(new_record(0xFFFFFFFFu, 2)); }), 824);
}

TEST(StoredRecord, CopiesTakeKeyOrWholeRecord) {
  StoredRecord* r = make("key", "data");
  StoredRecord* k = key_copy(*r);
  StoredRecord* w = record_copy(*r);
  EXPECT_EQ(k->total_length, 3);
  EXPECT_EQ(k->key_length, 3);
  EXPECT_EQ(std::memcmp(k->bytes(), "key", 3), 0);
  EXPECT_EQ(w->total_length, 7);
  EXPECT_EQ(w->key_length, 3);
  EXPECT_EQ(std::memcmp(w->bytes(), "keydata", 7), 0);
  EXPECT_EQ(compare_records(*k, *r), 0);
  free_record(r);
  free_record(k);
  free_record(w);
}

}  // namespace
}  // namespace vlr::pagefile
