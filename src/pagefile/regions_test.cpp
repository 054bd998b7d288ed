/*
 * Drives the allocator against a bare header and a map of fake pages, so no real file is involved.
 * Tests either build regions by allocation or write the bounds and the matching pages by hand,
 * then compare slots, bounds and page ids after an operation. The soundness check ties the two
 * together: header and map must describe the same layout. The last test repeats that check after
 * random operations.
 */
#include "pagefile/regions.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "pagefile/corruption_testing.h"
#include "pagefile/regions_testing.h"

namespace vlr::pagefile {
namespace {

using testing::FakePages;
using testing::header_with_regions;
using testing::region_violation;

class RegionsTest : public ::testing::Test {
 protected:
  PageRef add(int size_class) {
    PageRef slot = regions.allocate_slot(size_class);
    pages.at[slot] = next_id++;
    return slot;
  }
  // The page goes away before the region's top page moves into its slot.
  void remove(PageRef ref) {
    // With the old page still in the map, the move that fills the hole would be recorded as
    // landing on an occupied slot.
    pages.at.erase(ref);
    regions.free_slot(ref);
  }
  int page_at(PageRef ref) { return pages.at.count(ref) != 0 ? pages.at[ref] : 0; }
  std::pair<std::uint32_t, std::uint32_t> bounds(int i) {
    return {header.region_start(i), header.region_end(i)};
  }
  std::uint64_t end_of_region(int i) { return header.region_end(i) * 256ull + 512; }

  FileHeader header = header_with_regions({{0, 0}, {0, 0}});
  FakePages pages;
  // Holds references to the header and pages above, so a test may assign a new header and the
  // allocator works on it at once.
  Regions regions{header, pages};
  int next_id = 1;
};

#define EXPECT_REGIONS_SOUND() EXPECT_EQ(region_violation(header, pages), "")

TEST_F(RegionsTest, PageGrowingFromTwoToThreeUnitsMovesToRegionThree) {
  PageRef a = add(2), b = add(2), c = add(2), d = add(3);
  EXPECT_REGIONS_SOUND();
  EXPECT_EQ(bounds(2), std::make_pair(0u, 6u));
  EXPECT_EQ(bounds(3), std::make_pair(6u, 9u));
  // Ids are read before the placement because afterwards the reference b names a different page.
  int b_id = page_at(b), c_id = page_at(c);

  PageRef moved = regions.place(b, 3);
  EXPECT_REGIONS_SOUND();
  EXPECT_EQ(page_at(b), c_id) << "the top page of region 2 fills the hole";
  EXPECT_EQ(page_at(moved), b_id);
  EXPECT_EQ(regions.size_class_of(moved), 3);
  EXPECT_EQ(bounds(2), std::make_pair(0u, 4u));
  // The two units freed at 4 cannot hold a three-unit page, so region 3 grows on top, from 9 to
  // 12.
  EXPECT_EQ(bounds(3), std::make_pair(6u, 12u));
  EXPECT_EQ(page_at(a), 1);
  EXPECT_EQ(page_at(d), 4);
}

TEST_F(RegionsTest, PlacingIntoItsOwnClassOrOutOfEveryRegion) {
  PageRef a = add(4);
  add(4);
  int moves = pages.moves;
  EXPECT_EQ(regions.place(a, 4), a);
  EXPECT_EQ(pages.moves, moves);

  PageRef out = regions.place(a, 0);
  EXPECT_LT(out, 0);
  EXPECT_EQ(regions.size_class_of(out), 0);
  EXPECT_EQ(bounds(4).second - bounds(4).first, 4u);
  EXPECT_REGIONS_SOUND();

  PageRef back = regions.place(out, 4);
  EXPECT_EQ(regions.size_class_of(back), 4);
  EXPECT_REGIONS_SOUND();
}

TEST_F(RegionsTest, ClassOneAlwaysExtendsUpwardEvenOverFreeUnitsBelow) {
  // Four free units below region 1, which no allocation may use.
  header = header_with_regions({{0, 0}, {4, 4}, {4, 8}});
  // Pages set by hand must match the bounds; these ids stay apart from the 1 that add gives next.
  pages.at[4] = 101;
  pages.at[6] = 102;
  EXPECT_REGIONS_SOUND();

  PageRef slot = add(1);
  EXPECT_REGIONS_SOUND();
  EXPECT_EQ(slot, 4);
  EXPECT_EQ(bounds(1), std::make_pair(4u, 5u));
  EXPECT_EQ(bounds(0), std::make_pair(0u, 0u));
  // Region 2 moved up by one page (its bottom page went to the top), which
  // left a gap of one unit: the next class-1 page takes it without moving.
  EXPECT_EQ(bounds(2), std::make_pair(6u, 10u));
  int moves = pages.moves;
  EXPECT_EQ(add(1), 5);
  EXPECT_EQ(pages.moves, moves);
  EXPECT_REGIONS_SOUND();
}

TEST_F(RegionsTest, NewPageTakesTheSlotJustBelowItsRegion) {
  header = header_with_regions({{0, 0}, {0, 1}, {1, 3}, {10, 13}});
  pages.at[0] = 1;
  pages.at[1] = 2;
  pages.at[10] = 3;
  int moves = pages.moves;
  // Units 3 to 10 are free, so the slot starts at 10 - 3 = 7 and nothing has to move.
  EXPECT_EQ(add(3), 7);
  EXPECT_EQ(pages.moves, moves);
  EXPECT_EQ(bounds(3), std::make_pair(7u, 13u));
  EXPECT_REGIONS_SOUND();
}

TEST_F(RegionsTest, LowerRegionsSlideDownToMakeRoomBelow) {
  // Four free units above region 1; region 2 slides down page by page until
  // three units are free below region 3.
  header = header_with_regions({{0, 0}, {0, 1}, {5, 9}, {9, 12}});
  pages.at[0] = 1;
  pages.at[5] = 2;
  pages.at[7] = 3;
  pages.at[9] = 4;
  // Page 7 goes to 3, leaving two free units below region 3; then page 5 goes to 1, leaving four.
  // The new page takes 6 to 9.
  PageRef slot = add(3);
  EXPECT_REGIONS_SOUND();
  EXPECT_EQ(slot, 6);
  EXPECT_EQ(bounds(2), std::make_pair(1u, 5u));
  EXPECT_EQ(bounds(3), std::make_pair(6u, 12u));
  EXPECT_EQ(page_at(3), 3) << "the top page moved first, to just below the region";
  EXPECT_EQ(page_at(1), 2);
}

TEST_F(RegionsTest, CompactionClosesTheGapsBetweenRegions) {
  std::vector<PageRef> twos, sevens;
  for (int k = 0; k < 5; ++k) twos.push_back(add(2));
  add(3);
  for (int k = 0; k < 4; ++k) sevens.push_back(add(7));
  PageRef lone = add(9);
  remove(twos[1]);
  // Reference 6 is still a slot: the first removal moved the page at 8 into 2 and left region 2
  // ending at 8.
  remove(twos[3]);  // region 2 shrinks by four units
  remove(header.region_start(3));  // region 3 empties
  EXPECT_REGIONS_SOUND();
  (void)lone;

  regions.compact();
  EXPECT_REGIONS_SOUND();
  for (int i = 2; i < kRegionCount; ++i) {
    std::uint32_t gap = header.region_start(i) - header.region_end(i - 1);
    std::uint32_t pages_in = (header.region_end(i) - header.region_start(i)) / i;
    // Taking pages from the top to just below the region closes a gap only in steps of i units, so
    // a smaller remainder may stay. A lone page can slide the whole way.
    if (pages_in > 1) {
      EXPECT_LT(gap, static_cast<std::uint32_t>(i)) << "region " << i;
    } else {
      EXPECT_EQ(gap, 0u) << "region " << i;
    }
  }
  EXPECT_EQ(regions.file_end(), end_of_region(9));
  // Three pages of two units, four of seven and one of nine make 43 units after the 512 bytes in
  // front.
  EXPECT_EQ(end_of_region(9), (6 + 28 + 9) * 256u + 512);
}

TEST_F(RegionsTest, FileEndFallsBackWhenTheHighestRegionEmpties) {
  EXPECT_EQ(regions.file_end(), 512u);
  add(2);
  add(2);
  PageRef top = add(5);
  EXPECT_EQ(regions.file_end(), end_of_region(5));
  remove(top);
  EXPECT_REGIONS_SOUND();
  // Region 5 is empty now, so its bounds no longer count, wherever they lie.
  EXPECT_EQ(regions.file_end(), end_of_region(2));
  EXPECT_EQ(regions.file_end(), 4 * 256u + 512);
  EXPECT_EQ(logical_end(header), regions.file_end());
}

TEST_F(RegionsTest, SizeClassOfAReference) {
  PageRef two = add(2);
  PageRef five = add(5);
  EXPECT_EQ(regions.size_class_of(-1), 0);
  // A reference into the middle of a page still answers its class. Region 5 covers 2 to 7 here, so
  // 6 is its last unit and 7 lies in no region.
  EXPECT_EQ(regions.size_class_of(two + 1), 2);
  EXPECT_EQ(regions.size_class_of(five + 4), 5);
  EXPECT_EQ(corruption_number([&] { static_cast<void>(regions.size_class_of(five + 5)); }), 1735);
  EXPECT_EQ(corruption_number([&] { static_cast<void>(regions.allocate_slot(60)); }), 1678);
}

// Random allocations, frees, placements and compactions, with every rule of
// the regions checked after each step.
TEST_F(RegionsTest, RandomWorkKeepsEveryRegionSound) {
  // The fixed seed gives the same sequence on each run, so a failing step can be repeated.
  std::mt19937 random(20261222);
  auto pick_class = [&] {
    int roll = static_cast<int>(random() % 100);
    // Six rolls in ten stay within classes 1 to 6, which fills those regions with several pages; a
    // roll of 47 gives 1 + 5 = 6.
    return roll < 60 ? 1 + roll % 6 : 1 + static_cast<int>(random() % 59);
  };
  // Needs at least one page, since it divides by the page count; the step below adds one when the
  // map is empty. It may answer a negative reference.
  auto pick_page = [&]() -> PageRef {
    auto it = pages.at.begin();
    std::advance(it, random() % pages.at.size());
    return it->first;
  };
  for (int step = 0; step < 1500; ++step) {
    int op = static_cast<int>(random() % 10);
    if (pages.at.empty() || op < 4) {
      add(pick_class());
    } else if (op < 6) {
      PageRef ref = pick_page();
      // A page under a temporary reference has no slot to free; it stays until a placement brings
      // it back.
      if (ref >= 0) remove(ref);
    } else if (op < 9) {
      PageRef ref = pick_page();
      int target = random() % 8 == 0 ? 0 : pick_class();
      PageRef now = regions.place(ref, target);
      ASSERT_EQ(regions.size_class_of(now), target);
    } else {
      regions.compact();
    }
    // Asserting stops at the first broken step, before later operations build on a bad layout.
    ASSERT_EQ(region_violation(header, pages), "") << "after step " << step << " op " << op;
    ASSERT_EQ(header.region_start(1), 0u);
  }
}

}  // namespace
}  // namespace vlr::pagefile
