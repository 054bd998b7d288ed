/*
 * Handles elements that are plain blocks of element_size_ bytes: malloc allocates them, memcmp
 * orders them by their first compare_length_ bytes, and a sort stream carries them whole.
 */
#include "build/fixedsizeelements.h"

#include <cstdlib>
#include <cstring>

namespace build {

void* FixedSizeElements::allocate() const {
  // Never a zero-byte request, so nullptr always means out of memory.
  return std::malloc(element_size_ == 0 ? 1 : element_size_);
}

int FixedSizeElements::compare(const void* a, const void* b) const {
  int order = std::memcmp(a, b, compare_length_);
  return (order > 0) - (order < 0);
}

void FixedSizeElements::write(const void* element, SortStream& stream) const {
  stream.write(element, element_size_);
}

void* FixedSizeElements::read(SortStream& stream) const {
  void* element = allocate();
  if (element == nullptr) return nullptr;
  // A short read yields nullptr too, and the partly filled block is freed first.
  if (stream.read(element, element_size_) != element_size_) {
    std::free(element);
    return nullptr;
  }
  return element;
}

void FixedSizeElements::release(void* element) const { std::free(element); }

}  // namespace build
