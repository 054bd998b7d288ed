#include "index/fixedsizeelements.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>

#include "pagefile/storedrecord.h"

namespace vlr::index {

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
    ++live_;
    return slot;
  }
  if (unused_bytes_ < slot_size_) {
    const std::uint32_t bytes = std::max(kBlockBytes, slot_size_);
    if (next_block_ == blocks_.size()) {
      std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[bytes]);
      if (block == nullptr) return nullptr;
      blocks_.push_back(std::move(block));
    }
    unused_ = blocks_[next_block_++].get();
    unused_bytes_ = bytes;
  }
  void* slot = unused_;
  unused_ += slot_size_;
  unused_bytes_ -= slot_size_;
  ++live_;
  return slot;
}

namespace {

constexpr std::uint32_t kWordBytes = 8;

// The first `length` (at most eight) bytes from `bytes` the same way, as the
// high bytes of the number.
inline std::uint64_t lead_at(const std::uint8_t* bytes, std::uint32_t length) {
  if (length >= kWordBytes) return pagefile::ordered_word(bytes);
  std::uint64_t word = 0;
  for (std::uint32_t i = 0; i < length; ++i) word |= std::uint64_t{bytes[i]} << (8 * (7 - i));
  return word;
}

// Bytewise order of [from, length) of two elements, eight bytes at a time.
inline int compare_from(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t from, std::uint32_t length) {
  std::uint32_t at = from;
  for (; at + kWordBytes <= length; at += kWordBytes) {
    const std::uint64_t x = pagefile::ordered_word(a + at);
    const std::uint64_t y = pagefile::ordered_word(b + at);
    if (x != y) return x < y ? -1 : 1;
  }
  const int order = std::memcmp(a + at, b + at, length - at);
  return (order > 0) - (order < 0);
}

}  // namespace

int FixedSizeElements::compare(const void* a, const void* b) const {
  return compare_from(static_cast<const std::uint8_t*>(a), static_cast<const std::uint8_t*>(b), 0, compare_length_);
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

namespace {

struct Keyed {
  std::uint64_t lead;
  const std::uint8_t* element;
};

// Below this many elements a comparison sort is as quick as the radix sort.
constexpr std::uint32_t kRadixFrom = 1024;

// Puts keyed into ascending order of the leads, keeping the order of equal
// ones: one counting pass, then one distribution pass per byte of the lead
// that is not the same in every element, from the lowest byte up.
void radix_sort(std::vector<Keyed>& keyed, std::vector<Keyed>& spare) {
  constexpr int kBytes = 8;
  std::array<std::array<std::uint32_t, 256>, kBytes> counts{};
  for (const Keyed& k : keyed) {
    for (int b = 0; b < kBytes; ++b) ++counts[b][(k.lead >> (8 * b)) & 0xFF];
  }
  const auto n = static_cast<std::uint32_t>(keyed.size());
  for (int b = 0; b < kBytes; ++b) {
    std::array<std::uint32_t, 256>& count = counts[b];
    if (std::find(count.begin(), count.end(), n) != count.end()) continue;  // the byte decides nothing
    std::uint32_t at = 0;
    for (std::uint32_t& c : count) {
      const std::uint32_t here = c;
      c = at;
      at += here;
    }
    for (const Keyed& k : keyed) spare[count[(k.lead >> (8 * b)) & 0xFF]++] = k;
    keyed.swap(spare);
  }
}

}  // namespace

void FixedSizeElements::sort(void** elements, std::uint32_t count) const {
  if (count < 2) return;
  std::vector<Keyed> keyed;
  std::vector<Keyed> spare;
  try {
    keyed.resize(count);
    if (count >= kRadixFrom) spare.resize(count);
  } catch (const std::bad_alloc&) {
    SortElementType::sort(elements, count);
    return;
  }
  // Elements of a key often share their first bytes (a common prefix of the
  // text, the high bytes of small numbers): the bytes all of them share
  // decide nothing, so the lead is taken after them.
  const auto* first = static_cast<const std::uint8_t*>(elements[0]);
  std::uint32_t shared = compare_length_;
  for (std::uint32_t i = 1; i < count && shared > 0; ++i) {
    const auto* element = static_cast<const std::uint8_t*>(elements[i]);
    std::uint32_t same = 0;
    while (same < shared && element[same] == first[same]) ++same;
    shared = same;
  }
  const std::uint32_t lead_bytes = std::min(compare_length_ - shared, kWordBytes);
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto* element = static_cast<const std::uint8_t*>(elements[i]);
    keyed[i] = Keyed{lead_at(element + shared, lead_bytes), element};
  }
  const std::uint32_t rest = shared + lead_bytes;
  const std::uint32_t length = compare_length_;
  auto by_rest = [rest, length](const Keyed& a, const Keyed& b) {
    return compare_from(a.element, b.element, rest, length) < 0;
  };
  if (count < kRadixFrom) {
    std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
      if (a.lead != b.lead) return a.lead < b.lead;
      return rest != length && by_rest(a, b);
    });
  } else {
    radix_sort(keyed, spare);
    // Elements with equal leads are ordered by the rest of their bytes.
    if (rest != length) {
      for (auto run = keyed.begin(); run != keyed.end();) {
        auto end = run + 1;
        while (end != keyed.end() && end->lead == run->lead) ++end;
        if (end - run > 1) std::sort(run, end, by_rest);
        run = end;
      }
    }
  }
  for (std::uint32_t i = 0; i < count; ++i) elements[i] = const_cast<std::uint8_t*>(keyed[i].element);
}

void FixedSizeElements::release(void* element) const {
  if (element == nullptr) return;
  std::memcpy(element, &free_, sizeof free_);
  free_ = element;
  --live_;
}

void FixedSizeElements::write_and_release(void** elements, std::uint32_t count, SortStream& stream) const {
  constexpr std::uint32_t kPieceBytes = 64 * 1024;
  const std::uint32_t per_piece = std::max<std::uint32_t>(kPieceBytes / element_size_, 1);
  std::vector<std::uint8_t> piece;
  try {
    piece.resize(std::size_t{per_piece} * element_size_);
  } catch (const std::bad_alloc&) {
    SortElementType::write_and_release(elements, count, stream);
    return;
  }
  for (std::uint32_t i = 0; i < count;) {
    const std::uint32_t n = std::min(per_piece, count - i);
    for (std::uint32_t k = 0; k < n; ++k) std::memcpy(&piece[std::size_t{k} * element_size_], elements[i + k], element_size_);
    stream.write(piece.data(), n * element_size_);
    i += n;
  }
  if (count != live_) {
    for (std::uint32_t i = 0; i < count; ++i) release(elements[i]);
    return;
  }
  free_ = nullptr;
  next_block_ = 0;
  unused_ = nullptr;
  unused_bytes_ = 0;
  live_ = 0;
}

}  // namespace vlr::index
