#include "index/runreader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "index/fixedsizeelements.h"
#include "index/spillstream.h"
#include "index/tmpdir_testing.h"

namespace vlr::index {
namespace {

// A stream holding `skip` filler bytes and then `count` elements whose
// bytes are all the element's number.
std::unique_ptr<SpillStream> stream_of_elements(std::uint32_t skip,
                                                std::uint32_t size,
                                                std::uint32_t count) {
  auto stream = SpillStream::create();
  std::vector<std::uint8_t> filler(skip, 0xEE);
  stream->write(filler.data(), skip);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::vector<std::uint8_t> element(size, static_cast<std::uint8_t>(i));
    stream->write(element.data(), size);
  }
  return stream;
}

TEST(RunReaderTest, DeliversEveryElementWholeAcrossBufferBoundaries) {
  struct Case {
    std::uint32_t size;
    std::uint32_t count;
  } cases[] = {
      {37, 40},    // in memory; elements straddle the 500-byte buffer ends
      {37, 2000},  // spilled to a file
      {499, 30},
      {500, 30},  // read straight past the buffer
      {613, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    ScopedTempDir tmp;
    const std::uint32_t skip = 7;
    auto stream = stream_of_elements(skip, c.size, c.count);
    FixedSizeElements type(c.size, c.size);
    // A second reader moves the stream between reads, as in a merge.
    RunReader reader(*stream, skip, skip + c.size * c.count);
    RunReader other(*stream, 0, skip);
    for (std::uint32_t i = 0; i < c.count; ++i) {
      ASSERT_EQ(reader.advance(type), SortStatus::kOk);
      auto* element = static_cast<std::uint8_t*>(reader.take_current());
      ASSERT_NE(element, nullptr) << i;
      std::vector<std::uint8_t> expected(c.size, static_cast<std::uint8_t>(i));
      EXPECT_EQ(std::memcmp(element, expected.data(), c.size), 0) << i;
      type.release(element);
      std::uint8_t filler;
      other.read(&filler, 1);
    }
    EXPECT_EQ(reader.advance(type), SortStatus::kOk);
    EXPECT_EQ(reader.current(), nullptr);
  }
}

TEST(RunReaderTest, RunPastTheEndOfTheStreamIsAReadError) {
  for (std::uint32_t count : {10u, 1000u}) {  // in memory, then spilled
    ScopedTempDir tmp;
    auto stream = stream_of_elements(0, 20, count);
    FixedSizeElements type(20, 20);
    RunReader reader(*stream, 0, 20 * (count + 1));
    for (std::uint32_t i = 0; i < count; ++i) {
      ASSERT_EQ(reader.advance(type), SortStatus::kOk);
      type.release(reader.take_current());
    }
    EXPECT_EQ(reader.advance(type), SortStatus::kReadError);
    EXPECT_EQ(reader.current(), nullptr);
  }
}

}  // namespace
}  // namespace vlr::index
