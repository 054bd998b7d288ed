#include "pagefile/pagerecords.h"

namespace vlr {

namespace {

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

StoredRecord* first_record(StoredRecord* root) {
  return root == nullptr || is_empty_tree(root) ? nullptr : leftmost(root);
}

StoredRecord* last_record(StoredRecord* root) {
  return root == nullptr || is_empty_tree(root) ? nullptr : rightmost(root);
}

StoredRecord* next_record(StoredRecord* record) {
  if (!is_empty_tree(record->right)) return leftmost(record->right);
  StoredRecord* parent = record->parent;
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
    const int order = compare_records(*node, probe);
    if (order == 0) return node;
    if (order < 0) {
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

}  // namespace vlr
