/*
 * Checks the block format in both directions: exact bytes, the choice between plain and packed,
 * child references, random round trips, and the corruption number for each kind of bad length. The
 * fixture turns plain records into a tree, builds a block from it and hands out a copy that a test
 * may damage before decoding it. Every tree, built or decoded, is recorded in the fixture and
 * freed with it, so the tests free none themselves.
 */
#include "pagefile/pageimage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pagefile/corruption_testing.h"
#include "pagefile/pagerecords.h"
#include "platform/falsewarnings.h"

namespace vlr::pagefile {
namespace {

// The child counts only in tests of internal pages, since a leaf's block has no place for it.
struct Record {
  std::string key, data;
  PageRef child = 0;
};

class PageImageTest : public ::testing::Test {
 protected:
  ~PageImageTest() override {
    // The trees end in the empty marker, so they are freed while it still exists.
    for (StoredRecord* root : trees_) free_tree(root);
    free_empty_tree(empty_);
    for (std::uint8_t* block : blocks_) delete[] block;
  }

  StoredRecord* tree(const std::vector<Record>& in) {
    std::vector<StoredRecord*> records;
    for (const Record& r : in) {
      StoredRecord* s = new_record(static_cast<std::uint32_t>(r.key.size()),
                                   static_cast<std::uint32_t>(r.data.size()));
      std::memcpy(s->bytes(), r.key.data(), r.key.size());
      std::memcpy(s->data(), r.data.data(), r.data.size());
      s->child = r.child;
      records.push_back(s);
    }
    StoredRecord* root =
        build_balanced_tree(records.data(), static_cast<std::uint32_t>(records.size()), empty_);
    // Remembered for the destructor, which owns the tree from here on; callers must not free it.
    trees_.push_back(root);
    return root;
  }

  // The exact size a page may unpack to without corruption 1659. For AB with c and AC with d in a
  // leaf it is 13 + (3 + 5) + (3 + 5) = 29.
  static std::uint32_t accounted(const std::vector<Record>& in, std::uint8_t level) {
    std::uint32_t size = kPageHeaderSize;
    for (const Record& r : in) size += static_cast<std::uint32_t>(r.key.size() + r.data.size()) + (level ? 9 : 5);
    return size;
  }

  std::vector<std::uint8_t> build(const std::vector<Record>& in, std::uint8_t level) {
    std::uint32_t size = 0;
    std::uint8_t* block = build_page_image(tree(in), level, accounted(in, level), scratch_, &size);
    // The block comes from new[]; copying it into a vector lets tests change bytes without having
    // to free anything.
    std::vector<std::uint8_t> out(block, block + size);
    delete[] block;
    return out;
  }

  DecodedPage decode(const std::vector<std::uint8_t>& block) {
    DecodedPage page = decode_page_image(block.data(), static_cast<std::uint32_t>(block.size()),
                                         empty_, scratch_);
    // Reached only when decoding succeeds. After a corruption there is no tree to remember, as
    // decoding leaves nothing allocated.
    trees_.push_back(page.records);
    return page;
  }

  int decode_error(const std::vector<std::uint8_t>& block) {
    return corruption_number([&] { decode(block); });
  }

  // The count is compared first, so the walk below has an expected record for each one it meets.
  void expect_records(StoredRecord* root, const std::vector<Record>& in, bool with_children) {
    ASSERT_EQ(root->count, in.size());
    std::size_t i = 0;
    for (StoredRecord* r = first_record(root); r != nullptr; r = next_record(r), ++i) {
      const Record& want = in[i];
      ASSERT_EQ(std::string(reinterpret_cast<const char*>(r->bytes()), r->key_length), want.key);
      ASSERT_EQ(std::string(reinterpret_cast<const char*>(r->data()), r->data_length()), want.data);
      if (with_children) {
        ASSERT_EQ(r->child, want.child);
      }
    }
  }

  // Low byte first, as the header fields are stored: 300 is the bytes 0x2C and 0x01.
  static std::uint32_t get16(const std::vector<std::uint8_t>& b, unsigned at) {
    return b[at] | b[at + 1] << 8;
  }
  static void put16(std::vector<std::uint8_t>& b, unsigned at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
  }

  StoredRecord* empty_ = new_empty_tree();
  PageScratch scratch_;
  std::vector<StoredRecord*> trees_;
  std::vector<std::uint8_t*> blocks_;
};

TEST_F(PageImageTest, LeafWithSharedLengthsIsStoredPlainByteForByte) {
  const std::vector<Record> in = {{"AB", "c"}, {"AC", "d"}};
  std::vector<std::uint8_t> block = build(in, 0);
  // The 13 header bytes, eight bytes for the first record and three for the second make the stored
  // length of 24. The second record leaves out the A it shares with the key before it. The
  // accounted size, 29, is larger because it ignores such sharing.
  const std::vector<std::uint8_t> head = {0, 0, 0, 0,  24, 0, 24, 0, 29, 0, 2, 0, 0,
                                          0xC0, 3, 0, 2, 0, 'A', 'B', 'c', 0x01, 'C', 'd'};
  ASSERT_EQ(block.size(), 256u);
  EXPECT_EQ(std::vector<std::uint8_t>(block.begin(), block.begin() + 24), head);
  // Everything from the stored length to the end of the unit has to be padding.
  for (std::size_t i = 24; i < block.size(); ++i) ASSERT_EQ(block[i], kPagePadByte);
  expect_records(decode(block).records, in, false);
}

TEST_F(PageImageTest, PacksOnlyWhenTheRoundedLengthShrinks) {
  // A run saves a few bytes but not a unit: stored plain.
  const std::vector<Record> small = {{"k", std::string(40, 'z')}};
  std::vector<std::uint8_t> block = build(small, 0);
  // Equal lengths are how a block says that its area is plain.
  EXPECT_EQ(get16(block, kPageStoredLengthAt), get16(block, kPageUnpackedLengthAt));
  EXPECT_EQ(block.size(), 256u);

  // Long runs across several units: stored packed, one unit.
  const std::vector<Record> runs = {{"a", std::string(600, '\0')}, {"b", std::string(600, '\0')}};
  block = build(runs, 0);
  // Unpacked, the two records need more than 1200 bytes, which is five units; packed, they fit
  // into one.
  EXPECT_EQ(block.size(), 256u);
  EXPECT_LT(get16(block, kPageStoredLengthAt), get16(block, kPageUnpackedLengthAt));
  DecodedPage page = decode(block);
  // The accounted size comes back as it was given, 1225 here, and does not shrink with packing.
  EXPECT_EQ(page.accounted_size, accounted(runs, 0));
  expect_records(page.records, runs, false);
}

TEST_F(PageImageTest, InternalPagesCarryChildReferences) {
  // The references include a negative and a four-byte value, so both sign and byte order have to
  // survive.
  const std::vector<Record> in = {{"", "", 7}, {"m", "", -3}, {"t", "", 0x01020304}};
  std::vector<std::uint8_t> block = build(in, 2);
  EXPECT_EQ(block[kPageLevelAt], 2);
  EXPECT_EQ(block[kPageHeaderSize], 7);
  DecodedPage page = decode(block);
  EXPECT_EQ(page.level, 2);
  expect_records(page.records, in, true);

  StoredRecord* root = page.records;
  // Changes only the record; the block still says 7 until refresh_child_refs rewrites it in place.
  first_record(root)->child = 99;
  refresh_child_refs(block.data(), root);
  EXPECT_EQ(block[kPageHeaderSize], 99);
}

VLR_BEGIN_GCC_STRING_RESTRICT
TEST_F(PageImageTest, RandomPagesRoundTrip) {
  // The fixed seed makes every run test the same pages, so a failure can be repeated.
  std::mt19937 random(3);
  for (int round = 0; round < 100; ++round) {
    std::vector<Record> in;
    // From 0 to 79 records, so pages without any are covered too. A record has at most 24 key and
    // 119 data bytes, which with a cost of 9 keeps the largest page at 12021 bytes, below the
    // block limit.
    const int count = static_cast<int>(random() % 80);
    for (int i = 0; i < count; ++i) {
      // The varying run of p gives neighbours shared prefixes of many lengths. The keys are not in
      // ascending order, which the block format does not ask for.
      std::string key = "t" + std::string(random() % 20, 'p') + std::to_string(1000 + i);
      // Each value repeats a single byte, zero about half the time, so longer ones give run-length
      // packing something to do.
      std::string data(random() % 120, static_cast<char>(random() % 2 ? 0 : random()));
      in.push_back({key, data, static_cast<PageRef>(random())});
    }
    // Every third page is an internal one, whose child references are compared as well.
    const std::uint8_t level = round % 3 == 0 ? 1 : 0;
    std::vector<std::uint8_t> block = build(in, level);
    ASSERT_EQ(block.size() % kPageUnit, 0u);
    DecodedPage page = decode(block);
    expect_records(page.records, in, level != 0);
  }
}
VLR_END_GCC_STRING_RESTRICT

TEST_F(PageImageTest, DamagedBlocksAreCorruption) {
  const std::vector<Record> in = {{"AB", "c"}, {"AC", "d"}};
  const std::vector<std::uint8_t> good = build(in, 0);
  // Each case alters one header field of a correct 24-byte page. A stored length of 300 rounds to
  // 512, not 256; 5 is less than the header's 13. An unpacked length of 20 leaves 7 bytes for
  // records that take 11, and 2 cannot even hold the header.
  struct Case {
    const char* name;
    unsigned at;
    std::uint32_t value;
    int number;
  } cases[] = {
      {"stored length of another block size", kPageStoredLengthAt, 300, 1477},
      {"stored length shorter than the header", kPageStoredLengthAt, 5, 1477},
      {"one record more than stored", kPageRecordCountAt, 3, 1602},
      {"one record less than stored", kPageRecordCountAt, 1, 1602},
      {"unpacked length shorter than the records", kPageUnpackedLengthAt, 20, 1602},
      {"unpacked length shorter than the header", kPageUnpackedLengthAt, 2, 1602},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new copy for each case, so that damage does not add up.
    std::vector<std::uint8_t> block = good;
    put16(block, c.at, c.value);
    EXPECT_EQ(decode_error(block), c.number);
  }
}

TEST_F(PageImageTest, StoredLengthNotBelowUnpackedMeansPlain) {
  // A plain area full of bytes that are no valid run-length entries.
  const std::vector<Record> in = {{"AB", std::string(30, '\xFF')}};
  std::vector<std::uint8_t> block = build(in, 0);
  // The stored length still rounds to 256, so the size check passes and only the comparison with
  // the unpacked length decides how the area is read. The 20 extra bytes are padding and are
  // ignored.
  put16(block, kPageStoredLengthAt, get16(block, kPageUnpackedLengthAt) + 20);
  expect_records(decode(block).records, in, false);
  // Told that it is packed, the same bytes are corruption.
  put16(block, kPageStoredLengthAt, get16(block, kPageUnpackedLengthAt) - 1);
  EXPECT_EQ(decode_error(block), 522);
}

TEST_F(PageImageTest, SizeLimitsOnWrite) {
  const std::vector<Record> in = {{"AB", "cdef"}};
  std::uint32_t size = 0;
  EXPECT_EQ(corruption_number([&] {
              // The accounted size drops from 24 to 19. The header with the key and data bytes
              // already fills 19, so the lengths stored with the record go beyond it.
              delete[] build_page_image(tree(in), 0, accounted(in, 0) - 5, scratch_, &size);
            }),
            1659);
  std::mt19937 random(5);
  std::string noise(7600, ' ');
  // Random letters seldom repeat, so run-length packing cannot bring the page under the limit.
  for (char& c : noise) c = static_cast<char>('a' + random() % 26);
  // Two values of 7600 bytes exceed 15104 together. The accounted size of 15225 covers the page,
  // so the block limit is the check that fails.
  const std::vector<Record> big = {{"a", noise}, {"b", noise}};
  EXPECT_EQ(corruption_number([&] {
              delete[] build_page_image(tree(big), 0, accounted(big, 0), scratch_, &size);
            }),
            1678);
}

}  // namespace
}  // namespace vlr::pagefile
