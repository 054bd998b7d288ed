#include "index/fixedsizeelements.h"

#include <bit>
#include <cstdlib>
#include <cstring>

namespace build {

void* FixedSizeElements::allocate() const {
  // Never a zero-byte request, so nullptr always means out of memory.
  return std::malloc(element_size_ == 0 ? 1 : element_size_);
}

namespace {

// The first eight bytes as a number whose order is their bytewise order.
std::uint64_t leading_word(const void* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::little) {
    word = __builtin_bswap64(word);
  }
  return word;
}

}  // namespace

int FixedSizeElements::compare(const void* a, const void* b) const {
  // Most pairs differ early: settle those without a call to memcmp.
  if (compare_length_ >= 8) {
    std::uint64_t x = leading_word(a);
    std::uint64_t y = leading_word(b);
    if (x != y) return (x > y) - (x < y);
  }
  int order = std::memcmp(a, b, compare_length_);
  return (order > 0) - (order < 0);
}

void FixedSizeElements::write(const void* element, SortStream& stream) const {
  stream.write(element, element_size_);
}

void* FixedSizeElements::read(SortStream& stream) const {
  void* element = allocate();
  if (element == nullptr) return nullptr;
  if (stream.read(element, element_size_) != element_size_) {
    std::free(element);
    return nullptr;
  }
  return element;
}

void FixedSizeElements::release(void* element) const { std::free(element); }

}  // namespace build
