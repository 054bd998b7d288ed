// Sort elements that are blocks of one fixed size, ordered bytewise (unsigned)
// over their first compare_length bytes. Key entries of an index build are
// such blocks: the encoded key value followed by the record number.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "index/sortelementtype.h"

namespace vlr::index {

class FixedSizeElements final : public SortElementType {
 public:
  FixedSizeElements(std::uint32_t compare_length, std::uint32_t element_size);
  ~FixedSizeElements() override;
  FixedSizeElements(const FixedSizeElements&) = delete;
  FixedSizeElements& operator=(const FixedSizeElements&) = delete;

  // A new uninitialised element, or nullptr when memory ran out. Elements
  // handed to the sorter and taken out of it are freed with release(), and
  // must be before the type goes.
  void* allocate() const;

  int compare(const void* a, const void* b) const override;
  void write(const void* element, SortStream& stream) const override;
  void* read(SortStream& stream) const override;
  std::uint32_t size(const void* /*element*/) const override {
    return element_size_;
  }
  void release(void* element) const override;
  // Writes the elements in pieces of many at a time. When they are all the
  // elements there are, they are freed at once: the blocks are then carved
  // again from their start, so that new elements lie in allocation order
  // rather than in the order the run was sorted into.
  void write_and_release(void** elements, std::uint32_t count, SortStream& stream) const override;
  // Orders by eight bytes held beside the elements' addresses, taken after
  // the prefix all of them share, and only on a tie by the rest of the
  // elements.
  void sort(void** elements, std::uint32_t count) const override;

  std::uint32_t compare_length() const { return compare_length_; }
  std::uint32_t element_size() const { return element_size_; }

 private:
  // Elements are carved out of large blocks and a released element goes on
  // a free list: a sort of millions of small elements then costs no call of
  // the allocator each, and its elements lie close together, which keeps
  // the heap's comparisons in the caches.
  static constexpr std::uint32_t kBlockBytes = 64 * 1024;

  std::uint32_t compare_length_;
  std::uint32_t element_size_;
  std::uint32_t slot_size_;  // the element rounded up to hold a free-list link
  mutable std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
  mutable std::size_t next_block_ = 0;      // the block to carve once the current one is used up
  mutable std::uint8_t* unused_ = nullptr;  // the rest of the current block
  mutable std::uint32_t unused_bytes_ = 0;
  mutable void* free_ = nullptr;            // released slots, each holding the next
  mutable std::size_t live_ = 0;            // elements allocated and not released
};

}  // namespace vlr::index
