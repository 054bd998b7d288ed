#include "pagefile/journal.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "pagefile/fileheader.h"
#include "pagefile/osfile.h"
#include "platform/scratch_folder_testing.h"

namespace vlr::pagefile {
namespace {

constexpr unsigned kCreateReadWrite = kOpenDirect | kOpenCreate | 0x02;
constexpr std::uint32_t kJournalAt = 2048;

// A journal of a 512-byte page block (stored length 300) and the header.
class JournalWalkTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(file_.open(folder_.file("j.vlr").c_str(), kCreateReadWrite, nullptr), platform::OsError()); }

  // The stored length and the bytes really written are separate, so a block can claim a length it
  // does not have.
  void put_block(std::uint32_t at, std::uint32_t home, std::uint16_t stored_length, std::uint32_t size) {
    std::vector<std::uint8_t> block(size, 0xB0);
    std::memcpy(block.data() + kJournalHomeAt, &home, 4);
    std::memcpy(block.data() + kJournalLengthAt, &stored_length, 2);
    file_.write(at, block.data(), size);
  }

  platform::testing::ScratchFolder folder_;
  OsFile file_;
};

TEST_F(JournalWalkTest, FindsEveryBlockAndItsHome) {
  put_block(kJournalAt, 1024, 300, 512);
  // The first block's 300 bytes round up to 512, so the second must begin exactly there.
  put_block(kJournalAt + 512, 0, 512, 512);
  std::vector<JournalBlock> blocks;
  ASSERT_TRUE(walk_journal(file_, kJournalAt, kJournalAt + 1024, blocks));
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].home, 1024u);
  EXPECT_EQ(blocks[0].at, kJournalAt);
  EXPECT_EQ(blocks[0].length, 512u);
  EXPECT_EQ(blocks[1].home, 0u);
  EXPECT_EQ(blocks[1].at, kJournalAt + 512);
}

TEST_F(JournalWalkTest, DamagedJournalsAreRecognised) {
  // Both blocks together end at 3072, which is also the end of the file. A length of 1100 rounds
  // to 1280, more than the 1024 bytes left. With the end at +4096, the third probe starts at 3072
  // and reads nothing. With the end at +768, the second block needs 512 bytes where 256 remain.
  struct Case {
    const char* what;
    std::uint16_t first_length;
    std::uint32_t end;
  } cases[] = {
      {"a block of no length", 0, kJournalAt + 1024},
      {"a block running past the end", 1100, kJournalAt + 1024},
      {"an end beyond the file", 300, kJournalAt + 4096},
      {"an end inside a block", 300, kJournalAt + 768},
  };
  for (const Case& c : cases) {
    put_block(kJournalAt, 1024, c.first_length, 512);
    put_block(kJournalAt + 512, 0, 512, 512);
    std::vector<JournalBlock> blocks;
    EXPECT_FALSE(walk_journal(file_, kJournalAt, c.end, blocks)) << c.what;
  }
}

TEST_F(JournalWalkTest, CopyHomeAndResetSettleTheFile) {
  FileHeader header;
  header.set_signature();
  header.set_region_start(2, 0);
  header.set_region_end(2, 2);  // one 512-byte page at offset 512: logical end 1024
  header.set_change_counter(7);
  header.set_journal_start(kJournalAt);
  header.set_journal_end(kJournalAt + 1024);
  put_block(kJournalAt, 512, 300, 512);
  // The header serves as its own journal block, its first bytes giving the home. Nothing has
  // written offset 0 yet, so the reset below can only read the header that the copy put there.
  file_.write(kJournalAt + 512, header.bytes(), kFileHeaderSize);
  ASSERT_TRUE(copy_journal_home(file_, kJournalAt, kJournalAt + 1024));
  ASSERT_EQ(file_.write_error(), platform::OsError());

  std::uint8_t page[512];
  file_.read_exact(512, page, sizeof page);
  // The page goes home with its stored length of 300, low byte 44, and not with the rounded 512,
  // whose low byte is 0.
  EXPECT_EQ(page[kJournalLengthAt], 300 & 0xFF);
  FileHeader written;
  ASSERT_EQ(reset_journal(file_, written), platform::OsError());
  // The header's 512 bytes and one 512-byte page put the logical end at 1024; equal start and end
  // mean no journal is pending.
  EXPECT_EQ(written.journal_start(), 1024u);
  EXPECT_EQ(written.journal_end(), 1024u);
  EXPECT_EQ(written.change_counter(), 8);
  FileHeader on_disk;
  file_.read_exact(0, on_disk.bytes(), kFileHeaderSize);
  EXPECT_EQ(std::memcmp(on_disk.bytes(), written.bytes(), kFileHeaderSize), 0);
}

}  // namespace
}  // namespace vlr::pagefile
