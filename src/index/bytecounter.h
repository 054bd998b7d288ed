// A stream that keeps nothing and counts what is written to it: measures how
// many bytes an element's write produces.
#pragma once

#include <cstdint>

#include "index/sortstream.h"

namespace vlr::index {

class ByteCounter final : public SortStream {
 public:
  void write(const void* /*source*/, std::uint32_t n) override { count_ += n; }
  std::uint32_t read(void* /*destination*/, std::uint32_t /*n*/) override {
    return 0;
  }

  std::uint32_t count() const { return count_; }

 private:
  std::uint32_t count_ = 0;
};

}  // namespace vlr::index
