/*
 * Builds balanced trees of several sizes over one shared marker and checks their links, counts,
 * walks in both directions and floor searches. Each round frees its tree but keeps the marker for
 * the next.
 */
#include "pagefile/pagerecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace vlr::pagefile {
namespace {

StoredRecord* make(std::uint32_t n) {
  StoredRecord* r = new_record(4, 0);
  // Most significant byte first, so comparing keys byte by byte gives the same order as comparing
  // the numbers.
  const std::uint8_t key[4] = {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                               static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
  std::memcpy(r->bytes(), key, 4);
  return r;
}

std::uint32_t number(const StoredRecord* r) {
  const std::uint8_t* b = r->bytes();
  return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

// Counts, parent links and balance of a subtree; answers its height.
int check_subtree(StoredRecord* node, StoredRecord* parent, StoredRecord* empty) {
  if (node == empty) return 0;
  EXPECT_EQ(node->parent, parent);
  EXPECT_EQ(node->count, 1 + node->left->count + node->right->count);
  const std::int64_t difference = std::int64_t{node->left->count} - node->right->count;
  // Halving never leaves the right side larger, and the left is at most one ahead.
  EXPECT_TRUE(difference == 0 || difference == 1) << "left " << node->left->count << " right "
                                                  << node->right->count;
  return 1 + std::max(check_subtree(node->left, node, empty), check_subtree(node->right, node, empty));
}

TEST(PageRecords, BuildsBalancedTreesAndWalksThemInOrder) {
  StoredRecord* empty = new_empty_tree();
  for (std::uint32_t count : {0u, 1u, 2u, 3u, 7u, 8u, 100u, 1000u}) {
    SCOPED_TRACE(count);
    std::vector<StoredRecord*> records;
    // Even keys leave gaps, so an odd probe falls between two records.
    for (std::uint32_t i = 0; i < count; ++i) records.push_back(make(i * 2));
    StoredRecord* root = build_balanced_tree(records.data(), count, empty);
    check_subtree(root, nullptr, empty);
    if (count != 0) {
      EXPECT_EQ(root, records[count / 2]);
    }

    std::uint32_t seen = 0;
    for (StoredRecord* r = first_record(root); r != nullptr; r = next_record(r)) {
      EXPECT_EQ(number(r), seen * 2);
      ++seen;
    }
    EXPECT_EQ(seen, count);
    // Counting back down to zero shows that the backward walk visits as many records as the
    // forward one.
    for (StoredRecord* r = last_record(root); r != nullptr; r = previous_record(r)) --seen;
    EXPECT_EQ(seen, 0u);

    StoredRecord* probe = make(7);
    StoredRecord* floor = floor_record(root, *probe);
    // Key 6 is the record at index 3, so the sizes up to 3 cannot contain it.
    if (count > 4) {
      ASSERT_NE(floor, nullptr);
      EXPECT_EQ(number(floor), 6u);
    }
    free_record(probe);
    // A probe equal to a stored key must find that record, not the one before.
    probe = make(6);
    if (count > 4) {
      EXPECT_EQ(number(floor_record(root, *probe)), 6u);
    }
    free_record(probe);
    free_tree(root);
  }
  // The marker must come through every free_tree call unchanged.
  EXPECT_EQ(empty->count, 0u);
  EXPECT_EQ(empty->left, empty);
  free_empty_tree(empty);
}

}  // namespace
}  // namespace vlr::pagefile
