#include "index/fixedsizeelements.h"

#include <algorithm>
#include <bit>
#include <new>
#include <cstdlib>
#include <cstring>

namespace build {

FixedSizeElements::FixedSizeElements(std::uint32_t compare_length, std::uint32_t element_size)
    : compare_length_(compare_length),
      element_size_(element_size),
      slot_size_(std::max<std::uint32_t>(
          (element_size + alignof(void*) - 1) / alignof(void*) * alignof(void*), sizeof(void*))) {}

FixedSizeElements::~FixedSizeElements() = default;

void* FixedSizeElements::allocate() const {
  if (free_ != nullptr) {
    void* slot = free_;
    std::memcpy(&free_, slot, sizeof free_);
    return slot;
  }
  if (unused_bytes_ < slot_size_) {
    const std::uint32_t bytes = std::max(kBlockBytes, slot_size_);
    std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[bytes]);
    if (block == nullptr) return nullptr;
    unused_ = block.get();
    unused_bytes_ = bytes;
    blocks_.push_back(std::move(block));
  }
  void* slot = unused_;
  unused_ += slot_size_;
  unused_bytes_ -= slot_size_;
  return slot;
}

namespace {

// The first eight bytes as a number whose order is their bytewise order.
inline std::uint64_t leading_word(const void* bytes) {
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
    release(element);
    return nullptr;
  }
  return element;
}

void FixedSizeElements::sort(void** elements, std::uint32_t count) const {
  struct Keyed {
    std::uint64_t lead;
    void* element;
  };
  std::vector<Keyed> keyed;
  try {
    keyed.resize(count);
  } catch (const std::bad_alloc&) {
    SortElementType::sort(elements, count);
    return;
  }
  // Bytes beyond the compare length must not decide: the lead is cut to it.
  const std::uint32_t lead_bytes = std::min<std::uint32_t>(compare_length_, 8);
  const std::uint64_t lead_mask = lead_bytes == 0 ? 0 : ~std::uint64_t{0} << (8 * (8 - lead_bytes));
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint64_t lead = 0;
    std::memcpy(&lead, elements[i], std::min<std::uint32_t>(element_size_, 8));
    if constexpr (std::endian::native == std::endian::little) lead = __builtin_bswap64(lead);
    keyed[i] = Keyed{lead & lead_mask, elements[i]};
  }
  const bool lead_decides = compare_length_ <= 8;
  std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
    if (a.lead != b.lead || lead_decides) return a.lead < b.lead;
    return std::memcmp(a.element, b.element, compare_length_) < 0;
  });
  for (std::uint32_t i = 0; i < count; ++i) elements[i] = keyed[i].element;
}

void FixedSizeElements::release(void* element) const {
  if (element == nullptr) return;
  std::memcpy(element, &free_, sizeof free_);
  free_ = element;
}

}  // namespace build
