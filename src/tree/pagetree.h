// The records of one page, kept in memory as a weight-balanced binary search
// tree ordered by key. Each node counts the records of its subtree, so a
// page knows its record count at its root, and each node links to its parent,
// so the in-order neighbours of a record are found without a search.
//
// An empty subtree is the page file's shared empty-tree marker (see
// pagefile/pagerecords.h, which also holds the in-order walk); a page's tree
// root has no parent. A record that is in no tree has count 0.
//
// The shape these operations give a tree is part of the file format: a page
// split cuts its tree at the root record, so insertion rotates by exactly one
// rule and removal never rotates.
#pragma once

#include <cstdint>

#include "pagefile/pagerecords.h"
#include "pagefile/storedrecord.h"

namespace vlr::tree {

// Inserts record (count 0, in no tree) into the tree at root; `empty` is the
// page file's empty-tree marker. Answers false, leaving the tree and the
// record untouched, when a record with an equal key is already there.
[[nodiscard]] bool tree_insert(pagefile::StoredRecord*& root, pagefile::StoredRecord* record, pagefile::StoredRecord* empty);

// The same for a record whose place in key order the caller knows: it has
// `position` records of the tree before it and no equal. It finds its way
// down by the subtree counts instead of key comparisons, and the tree takes
// exactly the shape tree_insert would give it.
void tree_insert_at(pagefile::StoredRecord*& root, pagefile::StoredRecord* record, pagefile::StoredRecord* empty, std::uint32_t position);
// The number of records of its tree before record (in the tree).
[[nodiscard]] std::uint32_t tree_position(const pagefile::StoredRecord* record);

// Takes record out of the tree at root and leaves it in no tree. A record
// whose parent does not point back at it is corruption 300.
void tree_remove(pagefile::StoredRecord*& root, pagefile::StoredRecord* record);

// Searches besides those of pagefile/pagerecords.h; each answers nullptr
// when there is no such record.
// The record whose key equals probe's key.
[[nodiscard]] pagefile::StoredRecord* tree_find(pagefile::StoredRecord* root, const pagefile::StoredRecord& probe);
// The largest record whose key is < probe's key.
[[nodiscard]] pagefile::StoredRecord* tree_before(pagefile::StoredRecord* root, const pagefile::StoredRecord& probe);
// The smallest record whose key is > probe's key.
[[nodiscard]] pagefile::StoredRecord* tree_after(pagefile::StoredRecord* root, const pagefile::StoredRecord& probe);

}  // namespace vlr::tree
