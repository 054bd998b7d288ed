// The record tree: every record of every table of a data file, in key order,
// in one multi-way tree of pages. Leaf pages (level 0) hold the records; an
// internal page holds one separator per child page: a key-only copy of the
// child's first record, carrying the child's reference. The root keeps its
// reference for the life of the file, and the leftmost leaf begins with the
// zero-length minimum record, which precedes every other record and is never
// handed to callers by the walks.
//
// A page splits when it grows too large; it leaves the tree only when its
// last record is deleted. Pages are never merged and the tree never loses a
// level.
//
// Records returned by the searches stay owned by the tree and are valid until
// their page next changes or leaves the cache; since any later page fetch
// may trim the cache, a caller that reads elsewhere in between holds a key
// copy or a cursor instead.
#pragma once

#include <cstdint>
#include <vector>

#include "pagefile/cache.h"
#include "pagefile/pagefile.h"
#include "pagefile/storedrecord.h"

namespace vlr::tree {

class LeafHint;

// Split rules, in accounted bytes: a page splits above kSplitAbove, or above
// kCrowdedSplitAbove once it holds more than kCrowdedRecordCount records.
constexpr std::uint32_t kSplitAbove = 15094;
constexpr std::uint32_t kCrowdedSplitAbove = 4096;
constexpr std::uint32_t kCrowdedRecordCount = 20;

struct FoundRecord {
  pagefile::StoredRecord* record = nullptr;  // nullptr when no record has the key
  pagefile::CachedPage* page = nullptr;      // the leaf where the record is or would be
};

// A view of the record tree of one PageFile; cheap to make wherever needed.
// Every operation first makes the header current through the root fetch
// (failure is corruption 1013).
class RecordTree {
 public:
  explicit RecordTree(pagefile::PageFile& file) : file_(file) {}

  // The leaf record whose key equals probe's key, or nullptr.
  [[nodiscard]] pagefile::StoredRecord* find_exact(const pagefile::StoredRecord& probe);
  [[nodiscard]] FoundRecord find_exact_with_page(const pagefile::StoredRecord& probe);
  // The same through a remembered leaf (leafhint.h), which it then holds.
  [[nodiscard]] FoundRecord find_exact_with_page(const pagefile::StoredRecord& probe, LeafHint& hint);

  // The first record whose key is greater than record's; for a live record
  // its in-page successor when it has one. nullptr at the end.
  [[nodiscard]] pagefile::StoredRecord* next_after(const pagefile::StoredRecord& record);
  // The last record whose key is smaller than probe's; nullptr when that is
  // the minimum record or there is none.
  [[nodiscard]] pagefile::StoredRecord* previous_before(const pagefile::StoredRecord& probe);
  // The same two with the leaf the record was found in, for a cursor to
  // stand there. For a live record standing in `page` (a cursor's), the
  // neighbour in its own page answers at once; a walk that has to leave the
  // page goes down the tree once.
  [[nodiscard]] FoundRecord next_after_with_page(const pagefile::StoredRecord& record,
                                                 pagefile::CachedPage* page = nullptr);
  [[nodiscard]] FoundRecord previous_before_with_page(const pagefile::StoredRecord& probe,
                                                      pagefile::CachedPage* page = nullptr);

  // Takes ownership of record (from new_record) and puts it into its leaf,
  // splitting pages as needed. Needs update mode (else corruption 1194); an
  // equal key already present is corruption 706 (the record is freed).
  void insert(pagefile::StoredRecord* record);
  void insert(pagefile::StoredRecord* record, LeafHint& hint);
  // insert for a record whose key find_exact_with_page just looked for and
  // did not find, with no page fetched since: its leaf is the one found.
  void insert_at(pagefile::CachedPage* leaf, pagefile::StoredRecord* record);

  // Removes and frees a live record found by one of the searches; nullptr is
  // ignored. Needs update mode (else corruption 1203). A record that is not
  // in the tree is corruption 780. Empty pages leave the tree and separators
  // follow their child's first record. A caller that knows the leaf holding
  // the record (find_exact_with_page told it, and no page was fetched
  // since) gives it, which spares the way down.
  void delete_record(pagefile::StoredRecord* record, pagefile::CachedPage* leaf = nullptr);

  // Replaces a live record by `record` (from new_record, which the tree
  // takes) with the same key: exactly delete_record followed by insert,
  // with the same pages and in-page trees after it, but without going down
  // the tree again when the record was not the first of its leaf.
  void replace(pagefile::StoredRecord* old, pagefile::CachedPage* leaf, pagefile::StoredRecord* record);

  // The tree's own internals, for cursors and the checker.
  // The page at `level` on the way to probe's key, from the root.
  [[nodiscard]] pagefile::CachedPage* descend(const pagefile::StoredRecord& probe, std::uint8_t level);
  // The leaf of probe's key: the hint's when the key lies within its
  // bounds, else the end of the way down, which the hint then remembers.
  [[nodiscard]] pagefile::CachedPage* leaf_of(const pagefile::StoredRecord& probe, LeafHint& hint);
  // Puts record straight into page (a leaf the caller knows to be its
  // place), splitting it if it grows too large; answers whether it split.
  // An equal key is corruption 706 (the record is freed).
  [[nodiscard]] bool insert_into_leaf(pagefile::CachedPage& page, pagefile::StoredRecord* record);
  // Splits page while it is too large (cursors on it are detached first).
  void split_if_needed(pagefile::CachedPage* page);
  pagefile::PageFile& file() { return file_; }

 private:
  void insert_at_level(pagefile::StoredRecord* record, std::uint8_t level);
  void insert_into_page(pagefile::CachedPage& page, pagefile::StoredRecord* record);
  void remove_from_page(pagefile::CachedPage& page, pagefile::StoredRecord* record);
  pagefile::CachedPage* remove_record(pagefile::StoredRecord* record, pagefile::CachedPage* leaf);
  void split_root(pagefile::CachedPage* root);
  void split_page(pagefile::CachedPage* page);
  void repair_upward(const pagefile::StoredRecord& probe, pagefile::CachedPage* child,
                     std::vector<pagefile::PageRef>& emptied_slots);
  void release_slots(std::vector<pagefile::PageRef>& slots);
  FoundRecord neighbour_by_descent(const pagefile::StoredRecord& probe, int direction);
  pagefile::CachedPage* first_leaf_below(pagefile::CachedPage& page, pagefile::StoredRecord& separator);
  pagefile::CachedPage* last_leaf_below(pagefile::CachedPage& page, pagefile::StoredRecord& separator);
  bool is_root(const pagefile::CachedPage& page) const;

  pagefile::PageFile& file_;
};

// What one record adds to its page's accounted size.
std::uint32_t record_cost(const pagefile::StoredRecord& record, std::uint8_t level);
// A page's accounted size computed from its records.
std::uint32_t accounted_size_of(const pagefile::CachedPage& page);
bool page_needs_split(const pagefile::CachedPage& page);

}  // namespace vlr::tree
