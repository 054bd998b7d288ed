/*
 * Links records the caller has already allocated into binary trees, then walks, searches and frees
 * them. One shared marker node stands in for each missing child, so child links inside a tree are
 * never null and subtree counts double as the emptiness test. A tree's shape can be written out
 * and later replayed over the same number of ordered records. Stepping between records and freeing
 * both climb parent links, so these must be right beforehand.
 */
#include "pagefile/pagerecords.h"

namespace vlr::pagefile {

namespace {

// The left half is equal to the right or one larger: 8 records put records[4] at the root, with 4
// on the left and 3 on the right.
StoredRecord* build_range(StoredRecord* const* records, std::uint32_t count,
                          StoredRecord* empty, StoredRecord* parent) {
  if (count == 0) return empty;
  const std::uint32_t middle = count / 2;
  StoredRecord* root = records[middle];
  root->parent = parent;
  root->count = count;
  root->left = build_range(records, middle, empty, root);
  root->right = build_range(records + middle + 1, count - middle - 1, empty, root);
  return root;
}

// Checks that the shape fits, entry by entry in pre-order.
bool shape_fits(const std::uint16_t*& shape, const std::uint16_t* end, std::uint32_t count) {
  if (count == 0) return true;
  if (shape == end) return false;
  const std::uint32_t left = *shape++;
  // One record is the root itself, so left can be at most count - 1; a larger value would make
  // count - left - 1 wrap around.
  if (left >= count) return false;
  // The left call must run first: it moves the shared cursor past its own entries to where the
  // right subtree's begin.
  return shape_fits(shape, end, left) && shape_fits(shape, end, count - left - 1);
}

// Does no bounds checks, so the shape must have passed shape_fits. For 3 records, the shape 1, 0,
// 0 makes records[1] the root with a leaf on each side.
StoredRecord* build_shaped_range(StoredRecord* const* records, std::uint32_t count,
                                 const std::uint16_t*& shape, StoredRecord* empty,
                                 StoredRecord* parent) {
  if (count == 0) return empty;
  const std::uint32_t left = *shape++;
  StoredRecord* root = records[left];
  root->parent = parent;
  root->count = count;
  root->left = build_shaped_range(records, left, shape, empty, root);
  root->right = build_shaped_range(records + left + 1, count - left - 1, shape, empty, root);
  return root;
}

void shape_of(const StoredRecord* node, std::uint16_t*& out) {
  if (is_empty_tree(node)) return;
  *out++ = static_cast<std::uint16_t>(node->left->count);
  shape_of(node->left, out);
  shape_of(node->right, out);
}

StoredRecord* leftmost(StoredRecord* node) {
  while (!is_empty_tree(node->left)) node = node->left;
  return node;
}

StoredRecord* rightmost(StoredRecord* node) {
  while (!is_empty_tree(node->right)) node = node->right;
  return node;
}

}  // namespace

StoredRecord* new_empty_tree() {
  StoredRecord* empty = new_record(0, 0);
  // Self-links let code read the marker's children, as prefetching does, without meeting a null.
  empty->left = empty;
  empty->right = empty;
  empty->parent = empty;
  return empty;
}

void free_empty_tree(StoredRecord* empty) { free_record(empty); }

StoredRecord* build_balanced_tree(StoredRecord* const* records, std::uint32_t count,
                                  StoredRecord* empty) {
  return build_range(records, count, empty, nullptr);
}

void record_tree_shape(const StoredRecord* root, std::uint16_t* out) { shape_of(root, out); }

StoredRecord* build_shaped_tree(StoredRecord* const* records, std::uint32_t count,
                                const std::uint16_t* shape, StoredRecord* empty) {
  // The check advances the pointer it is given, so it gets a copy and the build still starts at
  // the first entry.
  const std::uint16_t* check = shape;
  if (!shape_fits(check, shape + count, count)) return nullptr;
  return build_shaped_range(records, count, shape, empty, nullptr);
}

std::uint32_t records_in_order(StoredRecord* root, StoredRecord** out, std::uint32_t room) {
  std::uint32_t n = 0;
  if (root == nullptr) return 0;
  // The recursion goes as deep as the tree, which its balance keeps shallow.
  struct Walk {
    static void in_order(StoredRecord* node, StoredRecord** out, std::uint32_t room,
                         std::uint32_t& n) {
      // A result above room says only that the tree holds more than that, not how many: descent
      // stops, but each unwinding frame still adds one. With room 0, a balanced tree of 5 answers
      // 3.
      while (!is_empty_tree(node) && n <= room) {
        // The right subtree is wanted once the left one is done: its root
        // comes from memory meanwhile.
        __builtin_prefetch(node->right);
        in_order(node->left, out, room, n);
        if (n < room) out[n] = node;
        ++n;
        node = node->right;
      }
    }
  };
  Walk::in_order(root, out, room, n);
  return n;
}

StoredRecord* first_record(StoredRecord* root) {
  return root == nullptr || is_empty_tree(root) ? nullptr : leftmost(root);
}

StoredRecord* last_record(StoredRecord* root) {
  return root == nullptr || is_empty_tree(root) ? nullptr : rightmost(root);
}

StoredRecord* next_record(StoredRecord* record) {
  if (!is_empty_tree(record->right)) return leftmost(record->right);
  StoredRecord* parent = record->parent;
  // Ancestors reached from their right side come earlier in key order; the first one reached from
  // its left is the successor. From the last record the climb ends at the root's null parent.
  while (parent != nullptr && record == parent->right) {
    record = parent;
    parent = parent->parent;
  }
  return parent;
}

StoredRecord* previous_record(StoredRecord* record) {
  if (!is_empty_tree(record->left)) return rightmost(record->left);
  StoredRecord* parent = record->parent;
  while (parent != nullptr && record == parent->left) {
    record = parent;
    parent = parent->parent;
  }
  return parent;
}

StoredRecord* floor_record(StoredRecord* root, const StoredRecord& probe) {
  StoredRecord* best = nullptr;
  StoredRecord* node = root;
  while (node != nullptr && !is_empty_tree(node)) {
    prefetch_children(node);
    const int order = compare_records(*node, probe);
    if (order == 0) return node;
    if (order < 0) {
      // This node is the best so far, and only its right subtree can hold a closer one. With keys
      // 0, 2, 4, 6, 8 and probe 7, best goes from 4 to 6.
      best = node;
      node = node->right;
    } else {
      node = node->left;
    }
  }
  return best;
}

void free_tree(StoredRecord* root) {
  if (root == nullptr || is_empty_tree(root)) return;
  // Iterative post-order through the parent links: no recursion depth to
  // worry about whatever shape the tree has.
  StoredRecord* node = root;
  StoredRecord* const stop = root->parent;
  while (node != stop) {
    if (!is_empty_tree(node->left)) {
      node = node->left;
    } else if (!is_empty_tree(node->right)) {
      node = node->right;
    } else {
      StoredRecord* parent = node->parent;
      if (parent != stop) {
        // Putting the marker in place of the freed child keeps the loop from descending into it
        // again when it returns to the parent. Both of node's own links are the marker by now.
        if (parent->left == node) {
          parent->left = node->left;  // the empty marker
        } else {
          parent->right = node->right;
        }
      }
      free_record(node);
      node = parent;
    }
  }
}

}  // namespace vlr::pagefile
