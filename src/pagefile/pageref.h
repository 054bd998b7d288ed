// Page addresses. A page is addressed by its reference: the number of
// 256-byte units between the end of the 512-byte file header and the page's
// first byte. Negative references name pages that have no place in the file
// yet (created since the last commit).
#pragma once

#include <cstdint>

namespace vlr::pagefile {

using PageRef = std::int32_t;

constexpr std::uint32_t kFileHeaderSize = 512;
constexpr std::uint32_t kPageUnit = 256;

constexpr std::uint64_t home_offset(PageRef ref) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(ref)) * kPageUnit + kFileHeaderSize;
}

}  // namespace vlr::pagefile
