/*
 * Checks the global memory calls, the look-up from a number to a live block, and MulDiv. The block
 * tests take a handle from allocation to release, and later expectations build on the contents and
 * lock count left by earlier steps. GetLastError is read right after the call it belongs to.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "platform/errors.h"
#include "platform/globalblocks.h"
#include "platform/win32.h"

namespace platform {
namespace {

TEST(GlobalMemory, MovableBlockLifecycle) {
  HGLOBAL block = GlobalAlloc(GHND, 100);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block), 100u);
  auto* bytes = static_cast<unsigned char*>(GlobalLock(block));
  ASSERT_NE(bytes, nullptr);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(bytes[i], 0);
  std::memset(bytes, 'x', 100);
  // This second lock raises the count to 2, so the first unlock leaves 1 and answers TRUE, and the
  // second reaches 0 and answers FALSE.
  EXPECT_TRUE(GlobalLock(block) != nullptr);
  EXPECT_TRUE(GlobalUnlock(block));   // still locked once
  EXPECT_FALSE(GlobalUnlock(block));  // now unlocked
  // FALSE alone is ambiguous: ERROR_SUCCESS marks the unlock that reached 0, ERROR_NOT_LOCKED one
  // too many.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);

  block = GlobalReAlloc(block, 5000, GMEM_MOVEABLE | GMEM_ZEROINIT);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block), 5000u);
  bytes = static_cast<unsigned char*>(GlobalLock(block));
  // Growing from 100 to 5000 keeps bytes 0 to 99 and zeroes the rest, so both sides of the old end
  // are checked.
  EXPECT_EQ(bytes[99], 'x');
  EXPECT_EQ(bytes[100], 0);
  EXPECT_EQ(bytes[4999], 0);
  GlobalUnlock(block);
  block = GlobalReAlloc(block, 10, GMEM_MOVEABLE);
  EXPECT_EQ(GlobalSize(block), 10u);
  EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(GlobalMemory, ZeroSizeAndNullBlocks) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block), 0u);
  EXPECT_EQ(GlobalFree(block), nullptr);
  EXPECT_EQ(GlobalSize(nullptr), 0u);
  EXPECT_EQ(GlobalLock(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// A handle written as a number is only a name: numbers that name no live
// block are refused without reading the memory they would point at.
TEST(GlobalMemory, HandlesFromNumbersNameOnlyLiveBlocks) {
  HGLOBAL block = GlobalAlloc(GHND, 16);
  ASSERT_NE(block, nullptr);
  const auto number = reinterpret_cast<std::uintptr_t>(block);
  EXPECT_EQ(live_global_block(number), block);
  EXPECT_EQ(live_global_block(0), nullptr);
  EXPECT_EQ(live_global_block(number + 16), nullptr);  // inside the block, not its handle
  int on_the_stack = 0;
  EXPECT_EQ(live_global_block(reinterpret_cast<std::uintptr_t>(&on_the_stack)), nullptr);
  EXPECT_EQ(GlobalSize(reinterpret_cast<HGLOBAL>(&on_the_stack)), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  HGLOBAL moved = GlobalReAlloc(block, 1 << 20, GMEM_MOVEABLE);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(live_global_block(reinterpret_cast<std::uintptr_t>(moved)), moved);
  // A resize may leave the block in place; only if it moved must the old number stop naming a live
  // one.
  if (moved != block) {
    EXPECT_EQ(live_global_block(number), nullptr);
  }
  EXPECT_EQ(GlobalFree(moved), nullptr);
  EXPECT_EQ(live_global_block(reinterpret_cast<std::uintptr_t>(moved)), nullptr);
  EXPECT_EQ(GlobalSize(moved), 0u);
}

TEST(MulDiv, RoundsAndReportsOverflow) {
  struct Case {
    int number, numerator, denominator, expected;
  };
  // 3*100/7 is 42.86 and gives 43; -1*1/2 is -0.5 and gives -1, half going away from zero;
  // INT_MAX*2 does not fit and gives -1.
  const Case cases[] = {
      {3, 100, 7, 43},          {1, 1, 2, 1},      {-1, 1, 2, -1},
      {1, 1, 3, 0},             {2, 1, 3, 1},      {5, 100, -10, -50},
      {INT_MAX, INT_MAX, INT_MAX, INT_MAX},        {INT_MAX, 2, 1, -1},
      {1, 1, 0, -1},            {0, 0, 5, 0},      {INT_MIN, 1, 1, INT_MIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.expected)
        << c.number << "*" << c.numerator << "/" << c.denominator;
  }
}

}  // namespace
}  // namespace platform
