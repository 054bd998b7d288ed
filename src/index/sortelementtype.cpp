/*
 * Fallbacks built solely on write(), release() and compare(), so a type overrides them only to be
 * faster.
 */
#include "index/sortelementtype.h"

#include <algorithm>

#include "index/bytecounter.h"

namespace vlr::index {

std::uint32_t SortElementType::size(const void* element) const {
  ByteCounter counter;
  write(element, counter);
  return counter.count();
}

}  // namespace vlr::index

namespace vlr::index {

void SortElementType::write_and_release(void** elements, std::uint32_t count, SortStream& stream) const {
  for (std::uint32_t i = 0; i < count; ++i) {
    write(elements[i], stream);
    release(elements[i]);
  }
}

void SortElementType::sort(void** elements, std::uint32_t count) const {
  // Elements that compare equal may end up in either order, since std::sort is not stable.
  std::sort(elements, elements + count, [this](const void* a, const void* b) { return compare(a, b) < 0; });
}

}  // namespace vlr::index
