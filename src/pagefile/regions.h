// The region allocator. Pages of each size class lie side by side in one
// region of the file, and the regions follow one another in class order; the
// bounds live in the header copy. The allocator hands out, frees and changes
// slots and closes gaps between regions, moving pages as it goes. It does not
// know what a page holds: whoever owns the pages moves them through a
// PageMover.
#pragma once

#include <cstdint>

#include "pagefile/fileheader.h"
#include "pagefile/pageref.h"

namespace vlr::pagefile {

// What the allocator needs from the owner of the pages.
class PageMover {
 public:
  virtual ~PageMover() = default;

  // Moves the page now at `from` to `to`: reads it into memory if it is not
  // there, marks it changed, files it under its new reference and repoints
  // whoever refers to it (the header's root reference, or its parent's entry,
  // found by searching from the root for the page's first record). Called
  // while the region bounds still cover `from`. Either reference may be
  // negative (a page without a slot).
  virtual void move_page(PageRef from, PageRef to) = 0;

  // A reference that names no page yet: the next one counting down from -1.
  virtual PageRef new_temporary_ref() = 0;
};

class Regions {
 public:
  Regions(FileHeader& header, PageMover& mover) : header_(header), mover_(mover) {}

  // 0 for a page without a slot, else the class whose region holds ref; a
  // reference in no region is corruption 1735.
  [[nodiscard]] int size_class_of(PageRef ref) const;

  // A slot for a new page of the class (1..59; above that is corruption
  // 1678, a page too large for any region): just below its region when room
  // can be made there, else on top of it, pushing higher regions up.
  [[nodiscard]] PageRef allocate_slot(int size_class);

  // The page at ref leaves its region; the region's top page fills the hole.
  void free_slot(PageRef ref);

  // Moves the page at ref into a slot of size_class (0: out of every region,
  // under a temporary reference) and answers its new reference.
  PageRef place(PageRef ref, int size_class);

  // Closes the gaps between regions, moving pages down.
  void compact();

  // The logical end of the file: the byte past the highest non-empty region.
  std::uint64_t file_end() const;

 private:
  std::uint32_t start(int i) const { return header_.region_start(i); }
  std::uint32_t end(int i) const { return header_.region_end(i); }
  std::uint32_t pages_in(int i) const { return (end(i) - start(i)) / static_cast<std::uint32_t>(i); }
  void set_bounds(int i, std::uint32_t start, std::uint32_t end);
  void move(std::uint32_t from, std::uint32_t to);

  bool make_gap_above_by_sliding_down(int region, std::uint32_t need);
  void make_gap_above_by_pushing_up(int region, std::uint32_t need);

  FileHeader& header_;
  PageMover& mover_;
};

// The logical end for a header alone (what Regions::file_end answers).
std::uint64_t logical_end(const FileHeader& header);

}  // namespace vlr::pagefile
