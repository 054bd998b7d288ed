// A byte stream that sort elements are written to and read from. Positions
// are 32-bit byte offsets from the start of the stream.
#pragma once

#include <cstdint>

namespace vlr::index {

class SortStream {
 public:
  virtual ~SortStream() = default;

  virtual void write(const void* source, std::uint32_t n) = 0;
  // Answers the number of bytes delivered; fewer than n means the stream
  // ended or failed.
  virtual std::uint32_t read(void* destination, std::uint32_t n) = 0;
  // Streams that cannot seek answer false.
  virtual bool seek(std::uint32_t /*offset*/) { return false; }

  void put_byte(std::uint8_t byte) { write(&byte, 1); }
  // The byte, or -1 at the end of the stream.
  int get_byte() {
    std::uint8_t byte;
    return read(&byte, 1) == 1 ? byte : -1;
  }
};

}  // namespace vlr::index
