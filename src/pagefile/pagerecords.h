// The in-memory tree of one page's records. Every record of a loaded page is
// a node of a weight-balanced binary tree ordered by key: each node counts the
// records of its subtree and links to its parent (the page's tree root has
// none). An empty subtree is the PageFile's shared empty-tree marker: a
// record whose links point to itself and whose count is 0, so a node is empty
// exactly when its count is 0.
//
// This file holds the plumbing shared by the page file and the record tree:
// building a balanced tree from records in order, walking it, searching it
// and freeing it. The balanced insert and removal live with the record tree.
#pragma once

#include <cstdint>

#include "pagefile/storedrecord.h"

namespace vlr::pagefile {

// The empty-tree marker of a PageFile; free it with free_empty_tree.
[[nodiscard]] StoredRecord* new_empty_tree();
void free_empty_tree(StoredRecord* empty);

inline bool is_empty_tree(const StoredRecord* node) { return node->count == 0; }

// A search reads one of a node's children next: asking for both while the
// node's own key is compared hides most of the wait for memory.
inline void prefetch_children(const StoredRecord* node) {
  __builtin_prefetch(node->left);
  __builtin_prefetch(node->right);
}

// Builds a balanced tree of records[0..count-1], which are in key order and
// belong to no tree, by halving: the record at index count / 2 of a range
// becomes the root of that range's subtree. Answers the root (empty for no
// records); the root's parent is nullptr.
[[nodiscard]] StoredRecord* build_balanced_tree(StoredRecord* const* records, std::uint32_t count,
                                  StoredRecord* empty);

// The shape of a tree, so that it can be built again exactly as it stands
// (a changed page's shape decides where it splits): for each record in
// pre-order, the number of records in its left subtree. out has room for
// root->count entries.
void record_tree_shape(const StoredRecord* root, std::uint16_t* out);

// Builds the tree of records[0..count-1] (in key order, in no tree) in the
// shape record_tree_shape gave. Answers nullptr, linking nothing, when the
// shape does not fit count records.
StoredRecord* build_shaped_tree(StoredRecord* const* records, std::uint32_t count,
                                const std::uint16_t* shape, StoredRecord* empty);

// The records of a tree in key order, into out, which has room for
// `room`; answers how many the tree holds (none past `room` is written, and
// the walk stops there).
std::uint32_t records_in_order(StoredRecord* root, StoredRecord** out, std::uint32_t room);

// In-order walk. Both answer nullptr past either end.
[[nodiscard]] StoredRecord* first_record(StoredRecord* root);
[[nodiscard]] StoredRecord* last_record(StoredRecord* root);
[[nodiscard]] StoredRecord* next_record(StoredRecord* record);
[[nodiscard]] StoredRecord* previous_record(StoredRecord* record);

// The last record whose key is not greater than probe's key, or nullptr.
[[nodiscard]] StoredRecord* floor_record(StoredRecord* root, const StoredRecord& probe);

// Frees every record of the tree (the marker itself stays).
void free_tree(StoredRecord* root);

}  // namespace vlr::pagefile
