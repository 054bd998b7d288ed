#include "pagefile/regions.h"

#include "pagefile/corruption.h"

namespace vlr::pagefile {
namespace {

constexpr std::uint32_t units(int size_class) { return static_cast<std::uint32_t>(size_class); }

}  // namespace

std::uint64_t logical_end(const FileHeader& header) {
  for (int i = kLargestSizeClass; i >= 1; --i) {
    if (header.region_end(i) != header.region_start(i)) {
      return static_cast<std::uint64_t>(header.region_end(i)) * kPageUnit + kFileHeaderSize;
    }
  }
  return static_cast<std::uint64_t>(header.region_end(0)) * kPageUnit + kFileHeaderSize;
}

std::uint64_t Regions::file_end() const { return logical_end(header_); }

void Regions::set_bounds(int i, std::uint32_t new_start, std::uint32_t new_end) {
  header_.set_region_start(i, new_start);
  header_.set_region_end(i, new_end);
}

void Regions::move(std::uint32_t from, std::uint32_t to) {
  if (from != to) mover_.move_page(static_cast<PageRef>(from), static_cast<PageRef>(to));
}

int Regions::size_class_of(PageRef ref) const {
  if (ref < 0) return 0;
  auto unit = static_cast<std::uint32_t>(ref);
  for (int i = 1; i <= kLargestSizeClass; ++i) {
    if (start(i) <= unit && unit < end(i)) return i;
  }
  raise_corruption(Corruption::kRefInNoRegion);
}

// Region a slides down until at least `need` free units lie above it. Region
// 0 never moves, so the answer there is no.
bool Regions::make_gap_above_by_sliding_down(int a, std::uint32_t need) {
  if (a == 0) return false;
  std::uint32_t gap = start(a + 1) - end(a);
  if (gap >= need) return true;
  std::uint32_t room_below = units(a) * ((need - gap + units(a) - 1) / units(a));
  if (!make_gap_above_by_sliding_down(a - 1, room_below)) return false;
  while (start(a + 1) - end(a) < need) {
    if (end(a) != start(a)) move(end(a) - units(a), start(a) - units(a));
    set_bounds(a, start(a) - units(a), end(a) - units(a));
  }
  return true;
}

// The regions above d are pushed up until at least `need` free units lie
// above region d. The highest region has unlimited room: the file grows.
void Regions::make_gap_above_by_pushing_up(int d, std::uint32_t need) {
  if (need > units(d)) raise_corruption(Corruption::kRegionRoomTooLarge);
  if (d == kLargestSizeClass) return;
  int u = d + 1;
  std::uint32_t gap = start(u) - end(d);
  if (gap >= need) return;
  if (pages_in(u) > 1) {
    // Rotating the bottom page to the top shifts the region by a whole page.
    make_gap_above_by_pushing_up(u, units(u));
    move(start(u), end(u));
    set_bounds(u, start(u) + units(u), end(u) + units(u));
  } else {
    std::uint32_t missing = need - gap;
    make_gap_above_by_pushing_up(u, missing);
    if (pages_in(u) == 1) move(start(u), start(u) + missing);
    set_bounds(u, start(u) + missing, end(u) + missing);
  }
}

PageRef Regions::allocate_slot(int size_class) {
  // A page larger than the largest class has no region to go to.
  if (size_class > kLargestSizeClass) raise_corruption(Corruption::kPageTooLarge);
  const int i = size_class;
  if (make_gap_above_by_sliding_down(i - 1, units(i))) {
    set_bounds(i, start(i) - units(i), end(i));
    return static_cast<PageRef>(start(i));
  }
  make_gap_above_by_pushing_up(i, units(i));
  std::uint32_t slot = end(i);
  set_bounds(i, start(i), end(i) + units(i));
  return static_cast<PageRef>(slot);
}

void Regions::free_slot(PageRef ref) {
  const int i = size_class_of(ref);
  if (i == 0) return;
  move(end(i) - units(i), static_cast<std::uint32_t>(ref));
  set_bounds(i, start(i), end(i) - units(i));
}

PageRef Regions::place(PageRef ref, int size_class) {
  const int current = size_class_of(ref);
  if (current == size_class) return ref;
  if (current != 0) {
    PageRef temporary = mover_.new_temporary_ref();
    mover_.move_page(ref, temporary);
    free_slot(ref);
    ref = temporary;
  }
  if (size_class == 0) return ref;
  PageRef slot = allocate_slot(size_class);
  mover_.move_page(ref, slot);
  return slot;
}

void Regions::compact() {
  for (int i = 2; i <= kLargestSizeClass; ++i) {
    if (pages_in(i) > 1) {
      while (start(i) - end(i - 1) >= units(i)) {
        move(end(i) - units(i), start(i) - units(i));
        set_bounds(i, start(i) - units(i), end(i) - units(i));
      }
    } else {
      std::uint32_t length = end(i) - start(i);
      if (length != 0) move(start(i), end(i - 1));
      set_bounds(i, end(i - 1), end(i - 1) + length);
    }
  }
}

}  // namespace vlr::pagefile
