#include "index/elementheap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vlr::index {
namespace {

// Items are two-character strings: the first orders, the second names the
// item, so the order of equal items shows which rule the heap followed.
class FirstCharOrder final : public ElementOrder {
 public:
  int compare(const void* a, const void* b) const override {
    return static_cast<const char*>(a)[0] - static_cast<const char*>(b)[0];
  }
};

std::string push_all_then_pop(const std::vector<const char*>& items) {
  FirstCharOrder order;
  ElementHeap heap(&order);
  for (const char* item : items) EXPECT_TRUE(heap.push(const_cast<char*>(item)));
  std::string names;
  while (void* item = heap.pop()) names += static_cast<char*>(item)[1];
  return names;
}

TEST(ElementHeapTest, EqualItemsFollowThePushAndPopRules) {
  struct Case {
    std::vector<const char*> pushed;
    const char* popped;
  } cases[] = {
      // A pushed equal item stays below the one already there.
      {{"1a", "1b"}, "ab"},
      // The item moved down rests on an equal child.
      {{"0a", "1b", "1c"}, "acb"},
      // An equal right child does not win over the left one.
      {{"0a", "2b", "1c", "1d"}, "adcb"},
      {{"5a", "4b", "3c", "2d", "1e", "0f"}, "fedcba"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(push_all_then_pop(c.pushed), c.popped) << c.popped;
  }
}

TEST(ElementHeapTest, CapacityGrowsToTwiceAndOne) {
  FirstCharOrder order;
  ElementHeap heap(&order);
  char item[] = "0x";
  std::vector<std::uint32_t> capacities;
  for (int i = 0; i < 16; ++i) {
    ASSERT_TRUE(heap.push(item));
    if (capacities.empty() || capacities.back() != heap.capacity()) {
      capacities.push_back(heap.capacity());
    }
  }
  EXPECT_EQ(capacities, (std::vector<std::uint32_t>{1, 3, 7, 15, 31}));
  heap.clear();
  EXPECT_TRUE(heap.empty());
  EXPECT_EQ(heap.capacity(), 0u);
  EXPECT_EQ(heap.pop(), nullptr);
}

}  // namespace
}  // namespace vlr::index
