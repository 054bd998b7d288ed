#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "platform/errors.h"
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
  EXPECT_TRUE(GlobalLock(block) != nullptr);
  EXPECT_TRUE(GlobalUnlock(block));   // still locked once
  EXPECT_FALSE(GlobalUnlock(block));  // now unlocked
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);

  block = GlobalReAlloc(block, 5000, GMEM_MOVEABLE | GMEM_ZEROINIT);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block), 5000u);
  bytes = static_cast<unsigned char*>(GlobalLock(block));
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

TEST(MulDiv, RoundsAndReportsOverflow) {
  struct Case {
    int number, numerator, denominator, expected;
  };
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
