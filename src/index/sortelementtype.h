// What the sorter knows about its elements: how to order, write, read,
// measure and free one. The sorter itself only moves element addresses.
#pragma once

#include <cstdint>

#include "index/elementheap.h"
#include "index/sortstream.h"

namespace vlr::index {

class SortElementType : public ElementOrder {
 public:
  virtual ~SortElementType() = default;

  // Writes the element's bytes; a failed write shows on the stream.
  virtual void write(const void* element, SortStream& stream) const = 0;
  // A new element read from the stream, or nullptr when it could not be read
  // whole or allocated.
  virtual void* read(SortStream& stream) const = 0;
  // The number of bytes write() produces for the element. By default it is
  // measured by writing to a counter.
  virtual std::uint32_t size(const void* element) const;
  // Frees an element made by this type.
  virtual void release(void* element) const = 0;
  // Writes count elements in this order and frees them: how a run leaves.
  // By default write() and release() for each in turn.
  virtual void write_and_release(void** elements, std::uint32_t count, SortStream& stream) const;
  // Puts count element addresses into ascending order of their elements,
  // moving the addresses only. By default a sort through compare().
  virtual void sort(void** elements, std::uint32_t count) const;
};

}  // namespace vlr::index
