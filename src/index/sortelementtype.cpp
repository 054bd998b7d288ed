#include "index/sortelementtype.h"

#include "index/bytecounter.h"

namespace build {

std::uint32_t SortElementType::size(const void* element) const {
  ByteCounter counter;
  write(element, counter);
  return counter.count();
}

}  // namespace build
