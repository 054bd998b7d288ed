#include "index/spillstream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "index/tmpdir_testing.h"
#include "platform/scratch_folder_testing.h"

namespace vlr::index {
namespace {

// Steps of 7 modulo 256 repeat only every 256 bytes, so misplaced data shows; different seeds tell
// the two writes apart.
std::vector<std::uint8_t> pattern(std::size_t n, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
  return bytes;
}

// Writes that bring the content to `first` bytes, then one write of `n`
// bytes at `at`: where the stream lives afterwards and what it holds.
struct SpillCase {
  const char* name;
  std::uint32_t first;
  std::uint32_t at;
  std::uint32_t n;
  bool spills;
};

TEST(SpillStreamTest, StaysInMemoryUpToTheAreaThenSpillsWholeArea) {
  const SpillCase cases[] = {
      {"exactly the area", 16000, 16000, 384, false},
      {"one byte past the area", 16384, 16384, 1, true},
      {"overwrite reaching past the area", 16000, 10000, 8000, true},
      {"one write larger than the write buffer", 0, 0, 40000, true},
      {"seek past the content", 100, 20000, 10, true},
  };
  for (const SpillCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir tmp;
    auto stream = SpillStream::create();
    ASSERT_NE(stream, nullptr);
    std::vector<std::uint8_t> expected = pattern(c.first, 1);
    stream->write(expected.data(), c.first);
    std::vector<std::uint8_t> last = pattern(c.n, 99);
    ASSERT_TRUE(stream->seek(c.at));
    stream->write(last.data(), c.n);
    EXPECT_EQ(stream->spilled(), c.spills);
    EXPECT_EQ(stream->file_path().empty(), !c.spills);
    EXPECT_EQ(tmp.file_count(), 0);  // a temporary file has no name

    expected.resize(std::max<std::size_t>(expected.size(), c.at + c.n));
    std::copy(last.begin(), last.end(), expected.begin() + c.at);
    struct stat file = {};
    if (c.spills) {
      // The file starts with the whole memory area, gaps as zeros; it holds
      // the bytes enciphered, none of the written ones as they are.
      expected.resize(std::max<std::size_t>(expected.size(), 16384));
      ASSERT_TRUE(stream->seek(0));  // writes out the buffered bytes
      ASSERT_EQ(stat(stream->file_path().c_str(), &file), 0);
      std::string raw = platform::testing::read_whole_file(stream->file_path());
      EXPECT_EQ(raw.size(), expected.size());
      if (c.n >= 8) {
        EXPECT_EQ(raw.find(std::string(last.begin(), last.begin() + 8)), std::string::npos);
      }
      if (c.first > 0) {
        EXPECT_EQ(raw.find(std::string(expected.begin(), expected.begin() + 8)), std::string::npos);
      }
    }
    std::vector<std::uint8_t> back(expected.size() + 10);
    ASSERT_TRUE(stream->seek(0));
    EXPECT_EQ(stream->read(back.data(), static_cast<std::uint32_t>(back.size())),
              expected.size());
    back.resize(expected.size());
    EXPECT_EQ(back, expected);
    EXPECT_FALSE(stream->write_failed());

    stream.reset();
    EXPECT_EQ(tmp.file_count(), 0);
    if (c.spills) {
      EXPECT_FALSE(descriptor_holds(file));
    }
  }
}

TEST(SpillStreamTest, WriteBeyondTheOffsetLimitFails) {
  ScopedTempDir tmp;
  auto stream = SpillStream::create();
  ASSERT_NE(stream, nullptr);
  std::uint8_t bytes[32] = {};
  // 0x7FFFFFF0 + 32 exceeds 0x7FFFFFFF, so the write is refused before the stream spills and no
  // file appears.
  ASSERT_TRUE(stream->seek(0x7FFFFFF0));
  stream->write(bytes, sizeof bytes);
  EXPECT_TRUE(stream->write_failed());
  EXPECT_EQ(tmp.file_count(), 0);
}

}  // namespace
}  // namespace vlr::index
