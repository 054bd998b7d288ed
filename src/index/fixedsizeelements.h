// Sort elements that are blocks of one fixed size, ordered bytewise (unsigned)
// over their first compare_length bytes. Key entries of an index build are
// such blocks: the encoded key value followed by the record number.
#pragma once

#include <cstdint>

#include "index/sortelementtype.h"

namespace build {

class FixedSizeElements final : public SortElementType {
 public:
  FixedSizeElements(std::uint32_t compare_length, std::uint32_t element_size)
      : compare_length_(compare_length), element_size_(element_size) {}

  // A new uninitialised element, or nullptr when memory ran out. Elements
  // handed to the sorter and taken out of it are freed with release().
  void* allocate() const;

  int compare(const void* a, const void* b) const override;
  void write(const void* element, SortStream& stream) const override;
  void* read(SortStream& stream) const override;
  std::uint32_t size(const void* /*element*/) const override {
    return element_size_;
  }
  void release(void* element) const override;

  std::uint32_t compare_length() const { return compare_length_; }
  std::uint32_t element_size() const { return element_size_; }

 private:
  std::uint32_t compare_length_;
  std::uint32_t element_size_;
};

}  // namespace build
