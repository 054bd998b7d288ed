/*
 * Pins down both packing layers with exact packed bytes for small examples, random round trips,
 * and corruption numbers for malformed input. The run-length tests work on plain byte vectors
 * through two small wrappers, and also compare the packer with a bytewise reference that must
 * write identical bytes. The prefix tests allocate real records, pack each against the one before
 * it, and hand the records back through free_all. The random rounds use fixed seeds, so a failing
 * round comes up again on the next run.
 */
#include "pagefile/packing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pagefile/corruption_testing.h"

namespace vlr::pagefile {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Gives the packer its worst-case room, then cuts the vector to the length answered. An answer of
// 0 leaves it empty, which the tests read as "stored as it is".
Bytes rle_pack(const Bytes& in) {
  Bytes out(in.size() + kRunLengthSlack);
  out.resize(run_length_pack(in.data(), static_cast<std::uint32_t>(in.size()), out.data()));
  return out;
}

Bytes rle_unpack(const Bytes& in, std::uint32_t expected) {
  Bytes out(expected);
  run_length_unpack(in.data(), static_cast<std::uint32_t>(in.size()), out.data(), expected);
  return out;
}

// In ABBBBC the first B belongs to the literal, so the entry reads 2, A, B, then 3 further
// repeats, then 1, C. An area that ends in a run still closes with a literal count of 0, as
// ABCDDDDD shows.
TEST(RunLengthPacking, Examples) {
  struct Case {
    const char* name;
    Bytes plain;
    Bytes packed;  // empty: stored as it is
  } cases[] = {
      {"no run", bytes("ABCDEFG"), {}},
      {"run of 3 stays literal", bytes("ABBBC"), {}},
      {"run of 4", bytes("ABBBBC"), {2, 'A', 'B', 3, 1, 'C'}},
      {"area ABCDDDDD", bytes("ABCDDDDD"), {4, 'A', 'B', 'C', 'D', 4, 0}},
      {"run at start", bytes("XXXXXY"), {1, 'X', 4, 1, 'Y'}},
      {"two runs", bytes("AAAABCCCC"), {1, 'A', 3, 2, 'B', 'C', 3, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rle_pack(c.plain), c.packed);
    if (!c.packed.empty()) {
      EXPECT_EQ(rle_unpack(c.packed, static_cast<std::uint32_t>(c.plain.size())), c.plain);
    }
  }
}

TEST(RunLengthPacking, LongCountsTakeSeveralBytesLowGroupFirst) {
  Bytes plain(1 + 200, 'Z');
  // 199 is 71 + 1 * 128: the low group 71 (0x47) goes first with bit 7 set, giving 0xC7, and 0x01
  // ends the number.
  plain[0] = 'A';
  // 199 repeats: 0xC7 0x01.
  EXPECT_EQ(rle_pack(plain), (Bytes{2, 'A', 'Z', 0xC7, 0x01, 0}));
  Bytes literal;
  for (int i = 0; i < 130; ++i) literal.push_back(static_cast<std::uint8_t>(i));
  // None of the values 0 to 129 equals its neighbour or 0xEE, so the only run starts here. Its
  // first byte counts as literal, which makes 130 + 1.
  literal.insert(literal.end(), 5, 0xEE);
  Bytes packed = rle_pack(literal);
  ASSERT_GE(packed.size(), 2u);
  EXPECT_EQ(packed[0], 0x83);  // 131 literal bytes
  EXPECT_EQ(packed[1], 0x01);
  EXPECT_EQ(rle_unpack(packed, static_cast<std::uint32_t>(literal.size())), literal);
  std::uint8_t out[5];
  // 16384 is 2^14, the smallest value that needs a third byte; the two low groups are zero but are
  // still written, with bit 7 set.
  EXPECT_EQ(put_varint(16384, out), 3u);
  EXPECT_EQ(Bytes(out, out + 3), (Bytes{0x80, 0x80, 0x01}));
}

// Which number is raised depends on the count being read when things go wrong. With {1, 'a'} and 4
// bytes expected, the literal is fine but three bytes are still due, so the absent repeat count
// gives 530; an absent literal count gives 522.
TEST(RunLengthPacking, MalformedInputIsCorruption) {
  struct Case {
    const char* name;
    Bytes packed;
    std::uint32_t expected;
    int number;
  } cases[] = {
      {"literal past the end", {5, 'a', 'b', 'c', 'd', 'e'}, 4, 522},
      {"literal past the input", {4, 'a', 'b'}, 4, 522},
      {"no literal count", {}, 4, 522},
      {"endless count", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 4, 522},
      {"repeat past the end", {1, 'a', 9}, 4, 530},
      {"repeat with nothing to repeat", {0, 3}, 3, 530},
      {"missing repeat count", {1, 'a'}, 4, 530},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(corruption_number([&] { rle_unpack(c.packed, c.expected); }), c.number);
  }
}

TEST(RunLengthPacking, RandomAreasRoundTrip) {
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    Bytes plain(random() % 3000);
    for (std::size_t i = 0; i < plain.size();) {
      // A run of 0 is possible: it adds nothing and the outer loop simply draws again.
      const std::size_t run = random() % 3 == 0 ? random() % 300 : 1;
      const auto value = static_cast<std::uint8_t>(random() % 4);
      for (std::size_t k = 0; k < run && i < plain.size(); ++k) plain[i++] = value;
    }
    Bytes packed = rle_pack(plain);
    // An area without a long enough run, or with no bytes, has no packed form to unpack.
    if (packed.empty()) continue;
    ASSERT_LE(packed.size(), plain.size() + kRunLengthSlack);
    ASSERT_EQ(rle_unpack(packed, static_cast<std::uint32_t>(plain.size())), plain);
  }
}

// The packing looks at eight bytes at a time where no two neighbours are
// equal; what it writes must be exactly what a look at every byte writes.
Bytes rle_pack_bytewise(const Bytes& in) {
  Bytes out;
  auto varint = [&](std::uint32_t value) {
    std::uint8_t bytes[8];
    // put_varint fills the buffer while the arguments are evaluated, before insert copies from it.
    out.insert(out.end(), bytes, bytes + put_varint(value, bytes));
  };
  // First byte not yet written out; everything from here up to the next counted run goes out as
  // one literal.
  std::uint32_t literal_start = 0;
  bool packed = false;
  const auto length = static_cast<std::uint32_t>(in.size());
  for (std::uint32_t i = 0, j; i < length; i = j) {
    for (j = i + 1; j < length && in[j] == in[i];) ++j;
    // A short run is skipped without moving literal_start, so its bytes join the pending literal.
    if (j - i < kShortestCountedRun) continue;
    packed = true;
    // The literal takes in the run's first byte, and the repeat count covers the rest. For ABBBBC,
    // i is 1 and j is 5: 2 literal bytes, 3 repeats, and literal_start becomes 5.
    varint(i + 1 - literal_start);
    out.insert(out.end(), in.begin() + literal_start, in.begin() + i + 1);
    varint(j - i - 1);
    literal_start = j;
  }
  if (!packed) return {};
  // Written even when nothing is left, which yields the closing 0 after a final run.
  varint(length - literal_start);
  out.insert(out.end(), in.begin() + literal_start, in.end());
  return out;
}

TEST(RunLengthPacking, WordAtATimeWritesWhatByteAtATimeWrites) {
  std::mt19937 random(11);
  for (int round = 0; round < 2000; ++round) {
    Bytes plain(random() % 600);
    // Small alphabets make neighbouring draws merge into longer runs by chance; large ones leave
    // long stretches without equal neighbours.
    const std::uint32_t alphabet = 2 + random() % 60;
    for (std::size_t i = 0; i < plain.size();) {
      const std::size_t run = random() % 8 == 0 ? 1 + random() % 12 : 1;
      const auto value = static_cast<std::uint8_t>(random() % alphabet);
      for (std::size_t k = 0; k < run && i < plain.size(); ++k) plain[i++] = value;
    }
    ASSERT_EQ(rle_pack(plain), rle_pack_bytewise(plain)) << "round " << round;
  }
  // Long runs and long stretches of runs of one, which are measured and
  // stepped over a word or more at a time, ending at every offset.
  for (int round = 0; round < 2000; ++round) {
    Bytes plain(random() % 600);
    for (std::size_t i = 0; i < plain.size();) {
      const std::size_t run = random() % 3 == 0 ? 1 + random() % 70 : 1;
      const auto value = static_cast<std::uint8_t>(random() % 4 == 0 ? 0 : random());
      for (std::size_t k = 0; k < run && i < plain.size(); ++k) plain[i++] = value;
    }
    ASSERT_EQ(rle_pack(plain), rle_pack_bytewise(plain)) << "long runs, round " << round;
  }
}

struct Record {
  std::string key, data;
};

// The caller owns the records and returns them with free_all.
std::vector<StoredRecord*> make_records(const std::vector<Record>& in) {
  std::vector<StoredRecord*> out;
  for (const Record& r : in) {
    StoredRecord* s = new_record(static_cast<std::uint32_t>(r.key.size()),
                                 static_cast<std::uint32_t>(r.data.size()));
    std::memcpy(s->bytes(), r.key.data(), r.key.size());
    std::memcpy(s->data(), r.data.data(), r.data.size());
    out.push_back(s);
  }
  return out;
}

void free_all(std::vector<StoredRecord*>& records) {
  for (StoredRecord* r : records) free_record(r);
  records.clear();
}

Bytes prefix_pack(const std::vector<StoredRecord*>& records) {
  Bytes out;
  const StoredRecord* previous = nullptr;
  for (const StoredRecord* r : records) {
    const std::size_t at = out.size();
    // Room for the worst case is added first and the unused part cut off afterwards. The pointer
    // is taken after the growth, since resizing may move the buffer.
    out.resize(at + packed_record_bound(*r));
    out.resize(at + pack_record(previous, *r, out.data() + at));
    previous = r;
  }
  return out;
}

// Sharing runs across key and data as one string of bytes: AB+c followed by AB+cd shares 3, so the
// control byte is 0x80 | 3 and only d follows the new total length.
TEST(PrefixPacking, Examples) {
  const std::string long_key(70, 'k');
  struct Case {
    const char* name;
    std::vector<Record> records;
    Bytes packed;
  } cases[] = {
      {"first record carries both lengths", {{"AB", "c"}}, {0xC0, 3, 0, 2, 0, 'A', 'B', 'c'}},
      {"same lengths written once",
       {{"AB", "c"}, {"AC", "d"}, {"AD", "d"}},
       {0xC0, 3, 0, 2, 0, 'A', 'B', 'c', 0x01, 'C', 'd', 0x01, 'D', 'd'}},
      {"new key length only", {{"AB", "c"}, {"A", "bc"}}, {0xC0, 3, 0, 2, 0, 'A', 'B', 'c', 0x41, 1, 0, 'b', 'c'}},
      {"new total length only",
       {{"AB", "c"}, {"AB", "cd"}},
       {0xC0, 3, 0, 2, 0, 'A', 'B', 'c', 0x83, 4, 0, 'd'}},
      {"shared count limited by the previous length", {{"A", ""}, {"AA", ""}},
       {0xC0, 1, 0, 1, 0, 'A', 0xC1, 2, 0, 2, 0, 'A'}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<StoredRecord*> records = make_records(c.records);
    EXPECT_EQ(prefix_pack(records), c.packed);
    free_all(records);
  }
}

TEST(PrefixPacking, SharesAtMost63Bytes) {
  const std::string common(80, 'x');
  std::vector<StoredRecord*> records = make_records({{common + "a", ""}, {common + "b", ""}});
  Bytes packed = prefix_pack(records);
  // The first record has nothing to share: control byte, two lengths of 2 bytes, and all 81 bytes.
  // The second is a control byte and the 81 - 63 = 18 bytes left.
  const std::size_t first = 5 + 81;
  ASSERT_EQ(packed.size(), first + 1 + 81 - 63);
  EXPECT_EQ(packed[first], 63);  // both lengths repeat; 63 shared
  free_all(records);
}

TEST(PrefixPacking, RandomRecordSetsRoundTrip) {
  std::mt19937 random(11);
  for (int round = 0; round < 200; ++round) {
    std::vector<Record> in;
    std::string key = "t";
    const int count = 1 + static_cast<int>(random() % 60);
    for (int i = 0; i < count; ++i) {
      // Ascending keys with long common prefixes, mixed lengths.
      key.resize(1 + random() % 90, 'p');
      key.push_back(static_cast<char>('a' + i % 26));
      key += std::to_string(i);
      std::string data(random() % 3 == 0 ? 0 : random() % 200, static_cast<char>(random() % 3));
      in.push_back({key, data});
    }
    std::vector<StoredRecord*> records = make_records(in);
    Bytes packed = prefix_pack(records);
    std::vector<StoredRecord*> back(records.size());
    unpack_records(packed.data(), static_cast<std::uint32_t>(packed.size()),
                   static_cast<std::uint32_t>(records.size()), back.data());
    for (std::size_t i = 0; i < records.size(); ++i) {
      // The lengths are asserted first, so the comparison of key and data below stays within both
      // records.
      ASSERT_EQ(back[i]->total_length, records[i]->total_length);
      ASSERT_EQ(back[i]->key_length, records[i]->key_length);
      ASSERT_EQ(std::memcmp(back[i]->bytes(), records[i]->bytes(), records[i]->total_length), 0);
    }
    free_all(records);
    // The unpacked records are returned one by one as well, although they were carved from one
    // arena.
    free_all(back);
  }
}

// Each area breaks one rule. In the last, the previous record holds a single byte while control
// byte 0x83 claims 3 shared ones.
TEST(PrefixPacking, MalformedAreasAreCorruption) {
  struct Case {
    const char* name;
    Bytes area;
    std::uint32_t count;
    int number;
  } cases[] = {
      {"area longer than its records", {0xC0, 1, 0, 1, 0, 'A', 'x'}, 1, 1602},
      {"area shorter than its records", {0xC0, 3, 0, 1, 0, 'A'}, 1, 1602},
      {"more records than bytes", {0xC0, 1, 0, 1, 0, 'A'}, 2, 1602},
      {"first record without lengths", {0x00, 'A'}, 1, 1602},
      {"first record shares bytes", {0xC1, 1, 0, 1, 0}, 1, 1602},
      {"key longer than record", {0xC0, 1, 0, 2, 0, 'A'}, 1, 1602},
      {"shares more than the previous record holds", {0xC0, 1, 0, 1, 0, 'A', 0x83, 3, 0, 'x'}, 2, 1602},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Nothing is freed here, which relies on the area being rejected before any record is
    // allocated.
    std::vector<StoredRecord*> out(c.count);
    EXPECT_EQ(corruption_number([&] {
                unpack_records(c.area.data(), static_cast<std::uint32_t>(c.area.size()), c.count,
                               out.data());
              }),
              c.number);
  }
}

}  // namespace
}  // namespace vlr::pagefile
