/*
 * Checks the file header against bytes laid out by hand, so that an error shared by a setter and
 * its getter cannot hide. The same hand-made image serves three ways: as the result expected of
 * the setters, as input for the getters, and as the content of a real file to read. The remaining
 * tests cover the number counter's carry and its limit, and the comparison that decides whether a
 * kept copy is stale.
 */
#include "pagefile/fileheader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pagefile/corruption_testing.h"
#include "pagefile/osfile.h"
#include "platform/scratch_folder_testing.h"

namespace vlr::pagefile {
namespace {

using platform::testing::ScratchFolder;
using platform::testing::write_whole_file;

void put(std::uint8_t* image, unsigned at, std::initializer_list<int> bytes) {
  for (int b : bytes) image[at++] = static_cast<std::uint8_t>(b);
}

// A header written out byte by byte, independently of the accessors.
struct HandImage {
  std::uint8_t bytes[512] = {};
  // Offsets are written as plain numbers instead of the header's constants, so a constant that
  // shifts shows up as a differing byte.
  HandImage() {
    put(bytes, 4, {0x00, 0x02});                // block size 512
    put(bytes, 6, {0x34, 0x12, 0x00, 0x00});    // journal start 0x1234
    put(bytes, 10, {0x78, 0x56, 0x01, 0x00});   // journal end 0x15678
    put(bytes, 14, {'v', 'E', 'l', 'N'});
    put(bytes, 18, {0x5A});                      // reserved: carried unchanged
    put(bytes, 19, {0x00, 0x01, 0x02, 0x03, 0x04});  // guard, number 0x01020304 big-endian
    put(bytes, 24, {0xFE, 0xFF, 0xFF, 0xFF});   // change counter -2
    put(bytes, 28, {0xFF, 0xFF, 0xFF, 0xFF});   // root -1
    put(bytes, 32 + 4 * 2, {0x0A, 0x00, 0x00, 0x00});   // region 2 starts at 10
    put(bytes, 272 + 4 * 2, {0x0C, 0x00, 0x00, 0x00});  // and ends at 12
    // The last entries of both tables: the start fills bytes 268 to 271, right before the table of
    // ends at 272, and the end fills 508 to 511, the last bytes of the header.
    put(bytes, 32 + 4 * 59, {0x04, 0x03, 0x02, 0x01});
    put(bytes, 272 + 4 * 59, {0xD0, 0xC0, 0xB0, 0xA0});
  }
};

TEST(FileHeaderTest, EncodesByteForByte) {
  HandImage hand;
  FileHeader header;
  header.set_journal_start(0x1234);
  header.set_journal_end(0x15678);
  header.set_signature();
  // The reserved byte has no accessor, so it is set directly to match the image.
  header.bytes()[18] = 0x5A;
  header.set_number(0x01020304);
  header.set_change_counter(-2);
  header.set_root(-1);
  header.set_region_start(2, 10);
  header.set_region_end(2, 12);
  header.set_region_start(59, 0x01020304);
  header.set_region_end(59, 0xA0B0C0D0);
  // ASSERT stops at the first differing byte; one misplaced field would otherwise report a long
  // run of them.
  for (int i = 0; i < 512; ++i) ASSERT_EQ(header.bytes()[i], hand.bytes[i]) << "byte " << i;
}

TEST(FileHeaderTest, DecodesByteForByte) {
  HandImage hand;
  FileHeader header;
  std::memcpy(header.bytes(), hand.bytes, 512);
  EXPECT_TRUE(header.valid());
  EXPECT_EQ(header.journal_start(), 0x1234u);
  EXPECT_EQ(header.journal_end(), 0x15678u);
  EXPECT_TRUE(header.journal_pending());
  EXPECT_EQ(header.number(), 0x01020304u);
  EXPECT_EQ(header.change_counter(), -2);
  EXPECT_EQ(header.root(), -1);
  EXPECT_EQ(header.region_start(2), 10u);
  EXPECT_EQ(header.region_end(2), 12u);
  // The neighbour of region 2 was left zero in the image, so a wrong entry width would show here.
  EXPECT_EQ(header.region_start(3), 0u);
  EXPECT_EQ(header.region_start(59), 0x01020304u);
  EXPECT_EQ(header.region_end(59), 0xA0B0C0D0u);

  header.invalidate();
  EXPECT_FALSE(header.valid());
  // Bytes 13 and 18 lie on either side of the signature. Byte 18 keeps its 0x5A only if
  // invalidating clears no more than bytes 14 to 17.
  EXPECT_EQ(header.bytes()[13], 0x00);
  EXPECT_EQ(header.bytes()[18], 0x5A);
}

TEST(FileHeaderTest, NewHeaderIsZeroButTheBlockSize) {
  FileHeader header;
  EXPECT_EQ(header.bytes()[4], 0x00);
  // 512 is 0x0200, little-endian, so the only byte that is not zero is byte 5.
  EXPECT_EQ(header.bytes()[5], 0x02);
  for (int i = 0; i < 512; ++i) {
    if (i != 5) {
      EXPECT_EQ(header.bytes()[i], 0) << "byte " << i;
    }
  }
  EXPECT_FALSE(header.valid());
}

struct NumberCase {
  std::uint8_t before[5];  // bytes 19..23
  std::uint8_t after[5];
  int corruption;
};

TEST(FileHeaderTest, NumberIssueCarriesAndStopsBeforeTopByte254) {
  // The carry runs from the last byte upwards and ends at the first byte that does not become
  // zero: 7,0,FF,FF,FF turns into 7,1,0,0,0 and leaves the guard at 7. In the last case
  // FD,FF,FF,FF would become FE,0,0,0; 0xFE is above the limit of 253, so the call raises 1173
  // before storing and the bytes stay as they were.
  const NumberCase cases[] = {
      {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 1}, 0},
      {{0, 0, 0, 0, 0xFF}, {0, 0, 0, 1, 0}, 0},
      {{7, 0, 0xFF, 0xFF, 0xFF}, {7, 1, 0, 0, 0}, 0},
      {{0, 0xFC, 0xFF, 0xFF, 0xFF}, {0, 0xFD, 0, 0, 0}, 0},
      {{0, 0xFD, 0xFF, 0xFF, 0xFE}, {0, 0xFD, 0xFF, 0xFF, 0xFF}, 0},
      {{0, 0xFD, 0xFF, 0xFF, 0xFF}, {0, 0xFD, 0xFF, 0xFF, 0xFF}, 1173},
  };
  for (const NumberCase& c : cases) {
    FileHeader header;
    std::memcpy(header.bytes() + kNumberGuardAt, c.before, 5);
    std::uint32_t issued = 0;
    int raised = corruption_number([&] { issued = header.advance_number(); });
    EXPECT_EQ(raised, c.corruption);
    EXPECT_EQ(std::memcmp(header.bytes() + kNumberGuardAt, c.after, 5), 0);
    // After a refusal `issued` is still 0 while the header holds its old number, so the two are
    // compared only on success.
    if (c.corruption == 0) {
      EXPECT_EQ(issued, header.number());
    }
  }
}

TEST(FileHeaderTest, SetNumberLeavesTheGuardByte) {
  FileHeader header;
  header.bytes()[kNumberGuardAt] = 0x42;
  // The highest number that can be issued; its top byte equals the limit, which is still allowed.
  header.set_number(0xFDFFFFFF);
  EXPECT_EQ(header.bytes()[kNumberGuardAt], 0x42);
  EXPECT_EQ(header.number(), 0xFDFFFFFFu);
  EXPECT_EQ(header.bytes()[20], 0xFD);
}

TEST(FileHeaderTest, ReadingTheHeaderFromFiles) {
  ScratchFolder folder;
  HandImage hand;
  std::string valid(reinterpret_cast<const char*>(hand.bytes), 512);
  std::string unsigned_header = valid;
  // One letter in the wrong case is enough for the signature not to match.
  unsigned_header[14] = 'V';
  FileHeader never_committed;
  never_committed.set_signature();
  const std::string fresh_header(reinterpret_cast<const char*>(never_committed.bytes()), 512);
  // A file shorter than 512 bytes counts as empty only if all it holds is the beginning of a new
  // header. The 448 bytes of the hand image differ from one, and the 384 bytes of the mixed case
  // differ from byte 320 on. The valid case is longer than the header, and what follows the header
  // is ignored.
  struct {
    const char* label;
    std::string content;
    HeaderRead expected;
  } cases[] = {
      {"empty", "", HeaderRead::kEmptyFile},
      {"short", valid.substr(0, 448), HeaderRead::kNotDataFile},
      {"a new file's header cut short", fresh_header.substr(0, 320), HeaderRead::kEmptyFile},
      {"the same cut, then other bytes", fresh_header.substr(0, 320) + std::string(64, 'x'),
       HeaderRead::kNotDataFile},
      {"no signature", unsigned_header, HeaderRead::kNotDataFile},
      {"valid", valid + std::string(256, '\xB0'), HeaderRead::kValid},
  };
  for (const auto& c : cases) {
    std::string path = folder.file("header.vlr");
    write_whole_file(path, c.content);
    OsFile file;
    ASSERT_EQ(file.open(path.c_str(), 0x100, nullptr), platform::OsError());
    FileHeader read;
    EXPECT_EQ(read_file_header(file, read), c.expected) << c.label;
    if (c.expected == HeaderRead::kValid) {
      EXPECT_EQ(std::memcmp(read.bytes(), hand.bytes, 512), 0);
    }
    // Even when the file held nothing or only 320 bytes, the caller gets a whole new header,
    // signature included.
    if (c.expected == HeaderRead::kEmptyFile) {
      FileHeader fresh;
      fresh.set_signature();
      EXPECT_EQ(std::memcmp(read.bytes(), fresh.bytes(), 512), 0);
      EXPECT_EQ(read.change_counter(), 0);
    }
  }
}

TEST(FileHeaderTest, HeaderMovedOnWhenTheCopyIsInvalidOrTheCounterRose) {
  // Journal bounds stay zero in these headers, so only the signature and the counter decide the
  // answer.
  auto with_counter = [](std::int32_t counter, bool valid) {
    FileHeader h;
    if (valid) h.set_signature();
    h.set_change_counter(counter);
    return h;
  };
  EXPECT_FALSE(header_moved_on(with_counter(5, true), with_counter(5, true)));
  // The copy comes first and the header read from the file second: a lower counter in the file
  // does not make the copy stale.
  EXPECT_FALSE(header_moved_on(with_counter(5, true), with_counter(4, true)));
  EXPECT_TRUE(header_moved_on(with_counter(5, true), with_counter(6, true)));
  EXPECT_TRUE(header_moved_on(with_counter(5, false), with_counter(5, true)));
  // Signed: a counter that wrapped to negative is not "greater".
  EXPECT_FALSE(header_moved_on(with_counter(0x7FFFFFFF, true), with_counter(-2147483647 - 1, true)));
  // Negative counters keep their order: -2 is above -3, so the file has moved on.
  EXPECT_TRUE(header_moved_on(with_counter(-3, true), with_counter(-2, true)));
}

}  // namespace
}  // namespace vlr::pagefile
