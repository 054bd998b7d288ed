/*
 * Keeps the fake pages and judges the layout for the allocator's tests. Each move updates the map
 * or records an error, and the check reports such an error before it compares the bounds with the
 * map. The header builder supplies bounds only; the caller adds the pages that fill them.
 */
#include "pagefile/regions_testing.h"

#include <set>

namespace vlr::pagefile::testing {

// Counts failed moves too, and leaves the map unchanged on failure. Moving a page onto its own
// reference also fails, since the target is looked up before the page is taken out.
void FakePages::move_page(vlr::pagefile::PageRef from, vlr::pagefile::PageRef to) {
  ++moves;
  auto it = at.find(from);
  if (it == at.end()) {
    if (error.empty()) error = "moved a missing page from " + std::to_string(from);
    return;
  }
  if (at.count(to) != 0) {
    if (error.empty()) error = "moved a page onto the page at " + std::to_string(to);
    return;
  }
  int id = it->second;
  at.erase(it);
  at[to] = id;
}

std::string region_violation(const vlr::pagefile::FileHeader& h, const FakePages& pages) {
  if (!pages.error.empty()) return pages.error;
  std::set<vlr::pagefile::PageRef> tiled;
  for (int i = 0; i < vlr::pagefile::kRegionCount; ++i) {
    std::uint32_t start = h.region_start(i);
    std::uint32_t end = h.region_end(i);
    std::string where = "region " + std::to_string(i) + " [" + std::to_string(start) + ", " +
                        std::to_string(end) + ")";
    if (start > end) return where + " ends before it starts";
    if (i + 1 < vlr::pagefile::kRegionCount && end > h.region_start(i + 1)) return where + " runs into the next";
    // Class 0 has no page size, so going on would divide by zero below.
    if (i == 0) {
      if (start != end) return where + " holds units";
      continue;
    }
    if ((end - start) % static_cast<std::uint32_t>(i) != 0) return where + " is not whole pages";
    // Whole pages are assured by now, so the steps end exactly at the bound: [6, 12) in region 3
    // gives slots 6 and 9.
    for (std::uint32_t slot = start; slot < end; slot += static_cast<std::uint32_t>(i)) {
      if (pages.at.count(static_cast<vlr::pagefile::PageRef>(slot)) == 0) {
        return where + " has no page at " + std::to_string(slot);
      }
      tiled.insert(static_cast<vlr::pagefile::PageRef>(slot));
    }
  }
  for (const auto& [ref, id] : pages.at) {
    // Negative references are pages without a slot and are allowed. Others must be a page's first
    // unit, so 7 in that region would be reported.
    if (ref >= 0 && tiled.count(ref) == 0) {
      return "page " + std::to_string(id) + " at " + std::to_string(ref) + " lies in no slot";
    }
  }
  return std::string();
}

vlr::pagefile::FileHeader header_with_regions(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> bounds) {
  vlr::pagefile::FileHeader header;
  header.set_signature();
  int i = 0;
  std::uint32_t last_end = 0;
  for (const auto& [start, end] : bounds) {
    header.set_region_start(i, start);
    header.set_region_end(i, end);
    last_end = end;
    ++i;
  }
  // Empty regions at the last end keep the bounds in order; after {4, 8} the rest are [8, 8).
  for (; i < vlr::pagefile::kRegionCount; ++i) {
    header.set_region_start(i, last_end);
    header.set_region_end(i, last_end);
  }
  return header;
}

}  // namespace vlr::pagefile::testing
