// Reads one sorted run back from the shared stream of runs. Every reader
// keeps its own offset and a buffer (500 bytes unless its owner gives a
// size), so many runs can be merged through one stream while each costs
// little memory.
#pragma once

#include <cstdint>

#include "index/sortelementtype.h"
#include "index/sortstatus.h"
#include "index/sortstream.h"

namespace vlr::index {

class RunReader final : public SortStream {
 public:
  static constexpr std::uint32_t kBufferSize = 500;

  // The run's elements lie at [begin, end) of the stream.
  RunReader(SortStream& stream, std::uint32_t begin, std::uint32_t end, std::uint32_t buffer_size = kBufferSize)
      : stream_(stream), offset_(begin), end_(end), buffer_size_(buffer_size) {}
  ~RunReader() override;  // frees the buffer; the current element is the owner's
  RunReader(const RunReader&) = delete;
  RunReader& operator=(const RunReader&) = delete;

  void write(const void* /*source*/, std::uint32_t /*n*/) override {}
  // Delivers n bytes of the run from the current offset; fewer when the
  // stream ends or fails, or the buffer cannot be allocated.
  std::uint32_t read(void* destination, std::uint32_t n) override;

  // Reads the run's next element into current(), which is nullptr once the
  // run is exhausted. On failure current() is nullptr too.
  SortStatus advance(const SortElementType& type);
  void* current() const { return current_; }
  // Hands the current element over to the caller.
  void* take_current() {
    void* element = current_;
    current_ = nullptr;
    return element;
  }

 private:
  SortStream& stream_;
  std::uint32_t offset_;
  std::uint32_t end_;
  std::uint32_t buffer_size_;
  std::uint8_t* buffer_ = nullptr;  // allocated on first use
  std::uint32_t position_ = 0;      // next unread byte of the buffer
  std::uint32_t filled_ = 0;        // bytes the last refill delivered
  SortStatus failure_ = SortStatus::kOk;
  void* current_ = nullptr;
};

}  // namespace vlr::index
