// Test helpers for the region allocator: a stand-in owner of pages that only
// tracks which page sits at which reference, and the region invariants.
#pragma once

#include <map>
#include <string>

#include "pagefile/fileheader.h"
#include "pagefile/regions.h"

namespace vlr::pagefile::testing {

class FakePages : public vlr::pagefile::PageMover {
 public:
  void move_page(vlr::pagefile::PageRef from, vlr::pagefile::PageRef to) override;
  vlr::pagefile::PageRef new_temporary_ref() override { return --last_temporary_; }

  // Page ids by reference; a test puts a page wherever it allocated a slot.
  std::map<vlr::pagefile::PageRef, int> at;
  int moves = 0;
  std::string error;  // the first impossible move

 private:
  vlr::pagefile::PageRef last_temporary_ = 0;
};

// Empty when the bounds and the pages agree with every rule of the regions:
// bounds ordered, each region a whole number of pages and tiled by pages,
// no page outside the regions. Otherwise says what is wrong.
std::string region_violation(const vlr::pagefile::FileHeader& header, const FakePages& pages);

// A header with the given region bounds, as pairs {start, end} for classes
// 0, 1, 2, ...; the higher regions start and end where the last one ends.
vlr::pagefile::FileHeader header_with_regions(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> bounds);

}  // namespace vlr::pagefile::testing
