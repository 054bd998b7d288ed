#include "tree/pagetree.h"

#include "pagefile/corruption.h"
#include "pagefile/pagerecords.h"

namespace vlr::tree {

namespace {

void recount(pagefile::StoredRecord* node) { node->count = 1 + node->left->count + node->right->count; }

void adopt(pagefile::StoredRecord* parent, pagefile::StoredRecord* child) {
  if (!pagefile::is_empty_tree(child)) child->parent = parent;
}

// The left child becomes the subtree's root; the old root becomes its right
// child and takes the left child's former right subtree as its left.
pagefile::StoredRecord* rotate_right(pagefile::StoredRecord* node) {
  pagefile::StoredRecord* pivot = node->left;
  node->left = pivot->right;
  adopt(node, node->left);
  pivot->right = node;
  node->parent = pivot;
  recount(node);
  recount(pivot);
  return pivot;
}

pagefile::StoredRecord* rotate_left(pagefile::StoredRecord* node) {
  pagefile::StoredRecord* pivot = node->right;
  node->right = pivot->left;
  adopt(node, node->right);
  pivot->left = node;
  node->parent = pivot;
  recount(node);
  recount(pivot);
  return pivot;
}

// The rebalancing of insert_below, once a record went into one side of node.
pagefile::StoredRecord* rebalance(pagefile::StoredRecord* node) {
  // Both comparisons are strict: equal weights never rotate.
  const std::uint32_t left_count = node->left->count;
  const std::uint32_t right_count = node->right->count;
  if (left_count > right_count + node->left->right->count) return rotate_right(node);
  if (right_count > left_count + node->right->left->count) return rotate_left(node);
  recount(node);
  return node;
}

pagefile::StoredRecord* plant(pagefile::StoredRecord* record, pagefile::StoredRecord* empty) {
  record->left = empty;
  record->right = empty;
  record->count = 1;
  return record;
}

// Answers the new root of the subtree, or nullptr for an equal key. Links
// are written only on the way back up, so an equal key changes nothing.
pagefile::StoredRecord* insert_below(pagefile::StoredRecord* node, pagefile::StoredRecord* record, pagefile::StoredRecord* empty) {
  if (pagefile::is_empty_tree(node)) return plant(record, empty);
  const int order = pagefile::compare_records(*record, *node);
  if (order == 0) return nullptr;
  if (order < 0) {
    pagefile::StoredRecord* left = insert_below(node->left, record, empty);
    if (left == nullptr) return nullptr;
    node->left = left;
    left->parent = node;
  } else {
    pagefile::StoredRecord* right = insert_below(node->right, record, empty);
    if (right == nullptr) return nullptr;
    node->right = right;
    right->parent = node;
  }
  return rebalance(node);
}

// insert_below for a record with `position` records of the subtree before it:
// it goes left of a node exactly when its key would compare less.
pagefile::StoredRecord* insert_at_below(pagefile::StoredRecord* node, pagefile::StoredRecord* record, pagefile::StoredRecord* empty,
                              std::uint32_t position) {
  if (pagefile::is_empty_tree(node)) return plant(record, empty);
  const std::uint32_t before = node->left->count;
  if (position <= before) {
    pagefile::StoredRecord* left = insert_at_below(node->left, record, empty, position);
    node->left = left;
    left->parent = node;
  } else {
    pagefile::StoredRecord* right = insert_at_below(node->right, record, empty, position - before - 1);
    node->right = right;
    right->parent = node;
  }
  return rebalance(node);
}

bool hangs_correctly(const pagefile::StoredRecord* root, const pagefile::StoredRecord* node) {
  const pagefile::StoredRecord* parent = node->parent;
  if (parent == nullptr) return root == node;
  return parent->left == node || parent->right == node;
}

// Puts `replacement` (possibly the empty marker) where `node` hangs.
void replace_under_parent(pagefile::StoredRecord*& root, pagefile::StoredRecord* node, pagefile::StoredRecord* replacement) {
  pagefile::StoredRecord* parent = node->parent;
  if (parent == nullptr) {
    root = replacement;
  } else if (parent->left == node) {
    parent->left = replacement;
  } else {
    parent->right = replacement;
  }
  if (!pagefile::is_empty_tree(replacement)) replacement->parent = parent;
}

void drop_counts(pagefile::StoredRecord* from, const pagefile::StoredRecord* stop) {
  for (pagefile::StoredRecord* node = from; node != stop; node = node->parent) node->count -= 1;
}

}  // namespace

bool tree_insert(pagefile::StoredRecord*& root, pagefile::StoredRecord* record, pagefile::StoredRecord* empty) {
  pagefile::StoredRecord* new_root = insert_below(root, record, empty);
  if (new_root == nullptr) return false;
  root = new_root;
  root->parent = nullptr;
  return true;
}

void tree_insert_at(pagefile::StoredRecord*& root, pagefile::StoredRecord* record, pagefile::StoredRecord* empty, std::uint32_t position) {
  root = insert_at_below(root, record, empty, position);
  root->parent = nullptr;
}

std::uint32_t tree_position(const pagefile::StoredRecord* record) {
  std::uint32_t position = record->left->count;
  for (const pagefile::StoredRecord* node = record; node->parent != nullptr; node = node->parent) {
    if (node->parent->right == node) position += node->parent->left->count + 1;
  }
  return position;
}

void tree_remove(pagefile::StoredRecord*& root, pagefile::StoredRecord* record) {
  if (!hangs_correctly(root, record)) raise_corruption(pagefile::Corruption::kParentLinkBroken);
  pagefile::StoredRecord* replacement;
  if (pagefile::is_empty_tree(record->left)) {
    replacement = record->right;
  } else if (pagefile::is_empty_tree(record->right)) {
    replacement = record->left;
  } else {
    // The in-order neighbour from the heavier side (the successor when the
    // sides weigh the same) takes over both subtrees; it has at most one
    // child, which takes its old place. Removal never rotates.
    const bool from_left = record->left->count > record->right->count;
    pagefile::StoredRecord* neighbour = from_left ? pagefile::last_record(record->left) : pagefile::first_record(record->right);
    if (!hangs_correctly(root, neighbour)) raise_corruption(pagefile::Corruption::kParentLinkBroken);
    pagefile::StoredRecord* orphan = from_left ? neighbour->left : neighbour->right;
    pagefile::StoredRecord* above = neighbour->parent;
    replace_under_parent(root, neighbour, orphan);
    drop_counts(above, record);
    neighbour->left = record->left;
    neighbour->right = record->right;
    adopt(neighbour, neighbour->left);
    adopt(neighbour, neighbour->right);
    neighbour->count = record->count - 1;
    replacement = neighbour;
  }
  pagefile::StoredRecord* above = record->parent;
  replace_under_parent(root, record, replacement);
  drop_counts(above, nullptr);
  record->left = nullptr;
  record->right = nullptr;
  record->parent = nullptr;
  record->count = 0;
}

pagefile::StoredRecord* tree_find(pagefile::StoredRecord* root, const pagefile::StoredRecord& probe) {
  for (pagefile::StoredRecord* node = root; !pagefile::is_empty_tree(node);) {
    pagefile::prefetch_children(node);
    const int order = pagefile::compare_records(probe, *node);
    if (order == 0) return node;
    node = order < 0 ? node->left : node->right;
  }
  return nullptr;
}

pagefile::StoredRecord* tree_before(pagefile::StoredRecord* root, const pagefile::StoredRecord& probe) {
  pagefile::StoredRecord* best = nullptr;
  for (pagefile::StoredRecord* node = root; !pagefile::is_empty_tree(node);) {
    pagefile::prefetch_children(node);
    if (pagefile::compare_records(*node, probe) < 0) {
      best = node;
      node = node->right;
    } else {
      node = node->left;
    }
  }
  return best;
}

pagefile::StoredRecord* tree_after(pagefile::StoredRecord* root, const pagefile::StoredRecord& probe) {
  pagefile::StoredRecord* best = nullptr;
  for (pagefile::StoredRecord* node = root; !pagefile::is_empty_tree(node);) {
    pagefile::prefetch_children(node);
    if (pagefile::compare_records(*node, probe) > 0) {
      best = node;
      node = node->left;
    } else {
      node = node->right;
    }
  }
  return best;
}

}  // namespace vlr::tree
