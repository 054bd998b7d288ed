#include "index/sorter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "index/fixedsizeelements.h"
#include "index/sortstream.h"
#include "index/tmpdir_testing.h"
#include "platform/scratch_folder_testing.h"
#include "platform/fault.h"

namespace vlr::index {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The expected order, independent of the code under test.
void sort_bytewise(std::vector<Bytes>& elements) {
  std::sort(elements.begin(), elements.end(), [](const Bytes& a, const Bytes& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
      if (a[i] != b[i]) return a[i] < b[i];
    }
    return a.size() < b.size();
  });
}

class SorterTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::fault::clear(); }

  // Hands a copy of the bytes to the sorter as one element of `type`.
  static void add(ExternalSorter& sorter, const FixedSizeElements& type,
                  const Bytes& bytes) {
    void* element = type.allocate();
    ASSERT_NE(element, nullptr);
    std::memcpy(element, bytes.data(), type.element_size());
    ASSERT_TRUE(sorter.add(element));
  }

  static Bytes take(const FixedSizeElements& type, void* element) {
    auto* bytes = static_cast<std::uint8_t*>(element);
    Bytes copy(bytes, bytes + type.element_size());
    type.release(element);
    return copy;
  }

  static std::vector<Bytes> drain(ExternalSorter& sorter,
                                  const FixedSizeElements& type) {
    std::vector<Bytes> out;
    while (void* element = sorter.next()) out.push_back(take(type, element));
    return out;
  }

  // `count` elements of `size` bytes, a big-endian number each, counting down.
  static std::vector<Bytes> descending(std::uint32_t count, std::uint32_t size) {
    std::vector<Bytes> elements;
    for (std::uint32_t i = count; i-- > 0;) {
      Bytes element(size, 0);
      for (int b = 0; b < 4; ++b) element[b] = static_cast<std::uint8_t>(i >> (24 - 8 * b));
      elements.push_back(element);
    }
    return elements;
  }

  // Sorts the elements through a fresh sorter; answers what came out.
  static std::vector<Bytes> sort(const std::vector<Bytes>& elements, std::uint32_t size,
                                 std::uint32_t run_bytes = ExternalSorter::kRunThreshold,
                                 std::uint32_t reader_buffer = RunReader::kBufferSize) {
    FixedSizeElements type(size, size);
    ExternalSorter sorter(type, run_bytes, reader_buffer);
    for (const Bytes& element : elements) add(sorter, type, element);
    EXPECT_EQ(sorter.finish(), SortStatus::kOk);
    std::vector<Bytes> out = drain(sorter, type);
    EXPECT_EQ(sorter.status(), SortStatus::kOk);
    return out;
  }

  ScopedTempDir tmp_;
};

TEST(FixedSizeElements, SortsARunAsCompareOrdersIt) {
  // Few distinct byte values, so that leads tie and bytes beyond the
  // compare length differ; a prefix all elements share, which the lead
  // skips, shorter than, as long as and longer than the compare length.
  std::mt19937 random(11);
  for (std::uint32_t shared : {0u, 5u, 12u, 20u}) {
    for (std::uint32_t compare_length : {1u, 3u, 8u, 9u, 20u}) {
      SCOPED_TRACE(shared);
      FixedSizeElements type(compare_length, 20);
      std::vector<void*> elements;
      for (int i = 0; i < 3000; ++i) {
        auto* element = static_cast<std::uint8_t*>(type.allocate());
        for (std::uint32_t b = 0; b < 20; ++b) {
          element[b] = b < shared ? static_cast<std::uint8_t>(0x61 + b) : static_cast<std::uint8_t>(random() % 3);
        }
        elements.push_back(element);
      }
      type.sort(elements.data(), static_cast<std::uint32_t>(elements.size()));
      for (std::size_t i = 1; i < elements.size(); ++i) {
        ASSERT_LE(type.compare(elements[i - 1], elements[i]), 0) << compare_length << " at " << i;
      }
      for (void* element : elements) type.release(element);
    }
  }
}

TEST_F(SorterTest, SmallSortStaysInMemory) {
  // Descending input, each value twice: ascending output, duplicates kept.
  std::vector<Bytes> input = descending(5000, 20);
  std::vector<Bytes> twice = input;
  twice.insert(twice.end(), input.begin(), input.end());
  FixedSizeElements type(20, 20);
  ExternalSorter sorter(type);
  for (const Bytes& element : twice) add(sorter, type, element);
  EXPECT_EQ(sorter.finish(), SortStatus::kOk);
  EXPECT_EQ(sorter.stream(), nullptr);
  EXPECT_EQ(tmp_.file_count(), 0);
  std::vector<Bytes> out = drain(sorter, type);
  sort_bytewise(twice);
  EXPECT_EQ(out, twice);
}

TEST_F(SorterTest, RunIsWrittenOnlyWhenTheNextElementArrives) {
  FixedSizeElements type(20, 20);
  ExternalSorter sorter(type);
  std::vector<Bytes> input = descending(50001, 20);
  for (std::uint32_t i = 0; i < 50000; ++i) add(sorter, type, input[i]);
  // The element that made 1,000,000 bytes is still held in memory.
  EXPECT_EQ(sorter.heap_bytes(), 1000000u);
  EXPECT_EQ(sorter.heap_size(), 50000u);
  EXPECT_EQ(sorter.stream(), nullptr);

  add(sorter, type, input[50000]);
  EXPECT_EQ(sorter.run_count(), 1u);
  EXPECT_EQ(sorter.heap_size(), 1u);
  EXPECT_EQ(sorter.heap_bytes(), 20u);
  ASSERT_NE(sorter.stream(), nullptr);
  ASSERT_TRUE(sorter.stream()->spilled());

  ASSERT_EQ(sorter.finish(), SortStatus::kOk);
  // The file holds the stream enciphered: none of the elements is there as
  // it is, and it reads back through the stream.
  const std::string raw = platform::testing::read_whole_file(sorter.stream()->file_path());
  ASSERT_EQ(raw.size(), 4u + 1000000u + 4u + 20u);
  EXPECT_EQ(raw.find(std::string(reinterpret_cast<const char*>(input[0].data()), 20)), std::string::npos);
  EXPECT_EQ(raw.find(std::string(reinterpret_cast<const char*>(input[25000].data()), 20)), std::string::npos);
  std::string file(raw.size() + 1, '\0');
  ASSERT_TRUE(sorter.stream()->seek(0));
  ASSERT_EQ(sorter.stream()->read(file.data(), static_cast<std::uint32_t>(file.size())), raw.size());
  file.resize(raw.size());
  // Each run: its byte count, little-endian, then its elements in order.
  EXPECT_EQ(file.substr(0, 4), std::string("\x40\x42\x0f\x00", 4));
  std::string first_run = file.substr(4, 1000000);
  for (std::uint32_t i = 0; i < 50000; ++i) {
    EXPECT_EQ(first_run.compare(i * 20, 20,
                                reinterpret_cast<const char*>(input[49999 - i].data()), 20),
              0)
        << i;
  }
  EXPECT_EQ(file.substr(1000004, 4), std::string("\x14\x00\x00\x00", 4));
  EXPECT_EQ(drain(sorter, type).size(), 50001u);
}

// Elements made only after make_room() wrote the run that was due: every
// run leaves all the type's elements free, and the next run is carved from
// the same memory again, from its start.
TEST_F(SorterTest, RunsOfAllTheElementsGiveTheirMemoryBackWhole) {
  FixedSizeElements type(13, 13);
  ExternalSorter sorter(type, 64 * 1024, 4096);
  std::mt19937 random(5);
  std::vector<Bytes> input(30000, Bytes(13));
  void* first = nullptr;
  std::uint32_t runs_seen = 0;
  for (Bytes& bytes : input) {
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
    ASSERT_TRUE(sorter.make_room());
    void* element = type.allocate();
    if (first == nullptr) first = element;
    if (sorter.run_count() != runs_seen) {
      runs_seen = sorter.run_count();
      EXPECT_EQ(element, first) << "run " << runs_seen;
    }
    std::memcpy(element, bytes.data(), bytes.size());
    ASSERT_TRUE(sorter.add(element));
  }
  EXPECT_GT(sorter.run_count(), 4u);
  ASSERT_EQ(sorter.finish(), SortStatus::kOk);
  std::vector<Bytes> out = drain(sorter, type);
  sort_bytewise(input);
  EXPECT_TRUE(out == input);
}

TEST_F(SorterTest, MatchesStdSortFromNoRunToManyRuns) {
  struct Case {
    std::uint32_t size;
    std::uint32_t count;
    std::uint32_t run_bytes = ExternalSorter::kRunThreshold;
    std::uint32_t reader_buffer = RunReader::kBufferSize;
  } cases[] = {
      {9, 1000},     // in memory
      {13, 80000},   // two runs
      {37, 60000},   // three runs
      {613, 5000},   // four runs of elements longer than a read buffer
      {13, 80000, 4000000},            // in memory under a larger budget
      {37, 60000, 200000, 64 * 1024},  // many runs read in large pieces
  };
  std::mt19937 random(20261222);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    // Few distinct values in the leading bytes, so many elements are equal.
    std::vector<Bytes> input(c.count, Bytes(c.size));
    for (Bytes& element : input) {
      element[0] = static_cast<std::uint8_t>(random() % 4);
      for (std::uint32_t b = 1; b < std::min(c.size, 40u); b += 3) {
        element[b] = static_cast<std::uint8_t>(random() % 3);
      }
    }
    std::vector<Bytes> out = sort(input, c.size);
    sort_bytewise(input);
    EXPECT_TRUE(out == input);
    EXPECT_EQ(tmp_.file_count(), 0);
  }
}

// Strings of varying length, written as a length byte and the characters;
// their size comes from the counting default, so runs end where they should.
class ShortStrings final : public SortElementType {
 public:
  int compare(const void* a, const void* b) const override {
    return as_string(a).compare(as_string(b));
  }
  void write(const void* element, SortStream& stream) const override {
    const std::string& text = as_string(element);
    stream.put_byte(static_cast<std::uint8_t>(text.size()));
    stream.write(text.data(), static_cast<std::uint32_t>(text.size()));
  }
  void* read(SortStream& stream) const override {
    int length = stream.get_byte();
    if (length < 0) return nullptr;
    auto* text = new std::string(static_cast<std::size_t>(length), '\0');
    if (stream.read(text->data(), static_cast<std::uint32_t>(length)) !=
        static_cast<std::uint32_t>(length)) {
      delete text;
      return nullptr;
    }
    return text;
  }
  void release(void* element) const override {
    delete static_cast<std::string*>(element);
  }
  static const std::string& as_string(const void* element) {
    return *static_cast<const std::string*>(element);
  }
};

TEST_F(SorterTest, ElementsOfVaryingSizeAreMeasuredByWhatTheyWrite) {
  ShortStrings type;
  std::mt19937 random(7);
  std::vector<std::string> input(30000);
  for (std::string& text : input) {
    text.assign(random() % 200, 'a');
    for (char& c : text) c = static_cast<char>('a' + random() % 3);
  }
  std::vector<std::string> out;
  {
    ExternalSorter sorter(type);
    for (const std::string& text : input) ASSERT_TRUE(sorter.add(new std::string(text)));
    ASSERT_EQ(sorter.finish(), SortStatus::kOk);
    EXPECT_GE(sorter.run_count(), 2u);
    while (void* element = sorter.next()) {
      out.push_back(ShortStrings::as_string(element));
      type.release(element);
    }
    EXPECT_EQ(sorter.status(), SortStatus::kOk);
  }
  std::sort(input.begin(), input.end());
  EXPECT_TRUE(out == input);
}

TEST_F(SorterTest, LostWriteAnswersWriteError) {
  std::vector<Bytes> input = descending(60000, 20);
  // Count the writes of a good sort, then fail the first and the last one.
  platform::fault::set_plan({});
  sort(input, 20);
  std::int64_t writes = platform::fault::writes_seen();
  ASSERT_GT(writes, 1);
  for (std::int64_t failing : {std::int64_t{1}, writes}) {
    SCOPED_TRACE(failing);
    platform::fault::Plan plan;
    plan.fail_write = failing;
    platform::fault::set_plan(plan);
    {
      FixedSizeElements type(20, 20);
      ExternalSorter sorter(type);
      for (const Bytes& element : input) add(sorter, type, element);
      EXPECT_EQ(static_cast<int>(sorter.finish()), 2);
      EXPECT_EQ(sorter.next(), nullptr);
    }
    EXPECT_EQ(tmp_.file_count(), 0);
  }
}

TEST_F(SorterTest, DestroyingEarlyDeletesTheTemporaryFile) {
  FixedSizeElements type(20, 20);
  std::vector<Bytes> input = descending(60000, 20);
  for (bool finished : {false, true}) {
    SCOPED_TRACE(finished);
    struct stat file;
    {
      ExternalSorter sorter(type);
      for (const Bytes& element : input) add(sorter, type, element);
      ASSERT_NE(sorter.stream(), nullptr);
      ASSERT_EQ(stat(sorter.stream()->file_path().c_str(), &file), 0);
      if (finished) {
        ASSERT_EQ(sorter.finish(), SortStatus::kOk);
        for (int i = 0; i < 10; ++i) type.release(sorter.next());
      }
    }
    EXPECT_FALSE(descriptor_holds(file));
    EXPECT_EQ(tmp_.file_count(), 0);
  }
}

TEST_F(SorterTest, ReadErrorDuringMergeEndsTheSortAsFailed) {
  FixedSizeElements type(20, 20);
  std::vector<Bytes> input = descending(60000, 20);
  ExternalSorter sorter(type);
  for (const Bytes& element : input) add(sorter, type, element);
  ASSERT_EQ(sorter.finish(), SortStatus::kOk);
  ASSERT_EQ(truncate(sorter.stream()->file_path().c_str(), 300000), 0);
  std::vector<Bytes> out = drain(sorter, type);
  EXPECT_EQ(sorter.status(), SortStatus::kReadError);
  // What did come out is the true start of the order.
  ASSERT_LT(out.size(), input.size());
  sort_bytewise(input);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), input.begin()));
}

}  // namespace
}  // namespace vlr::index
