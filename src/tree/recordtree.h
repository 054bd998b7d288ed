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
#include "pagefile/storedrecord.h"

namespace vlr {

class PageFile;

// Split rules, in accounted bytes: a page splits above kSplitAbove, or above
// kCrowdedSplitAbove once it holds more than kCrowdedRecordCount records.
constexpr std::uint32_t kSplitAbove = 15094;
constexpr std::uint32_t kCrowdedSplitAbove = 4096;
constexpr std::uint32_t kCrowdedRecordCount = 20;

struct FoundRecord {
  StoredRecord* record = nullptr;  // nullptr when no record has the key
  CachedPage* page = nullptr;      // the leaf where the record is or would be
};

// A view of the record tree of one PageFile; cheap to make wherever needed.
// Every operation first makes the header current through the root fetch
// (failure is corruption 1013).
class RecordTree {
 public:
  explicit RecordTree(PageFile& file) : file_(file) {}

  // The leaf record whose key equals probe's key, or nullptr.
  [[nodiscard]] StoredRecord* find_exact(const StoredRecord& probe);
  [[nodiscard]] FoundRecord find_exact_with_page(const StoredRecord& probe);

  // The first record whose key is greater than record's; for a live record
  // its in-page successor when it has one. nullptr at the end.
  [[nodiscard]] StoredRecord* next_after(const StoredRecord& record);
  // The last record whose key is smaller than probe's; nullptr when that is
  // the minimum record or there is none.
  [[nodiscard]] StoredRecord* previous_before(const StoredRecord& probe);
  // The same two with the leaf the record was found in, for a cursor to
  // stand there. For a live record standing in `page` (a cursor's), the
  // neighbour in its own page answers at once; a walk that has to leave the
  // page goes down the tree once.
  [[nodiscard]] FoundRecord next_after_with_page(const StoredRecord& record,
                                                 CachedPage* page = nullptr);
  [[nodiscard]] FoundRecord previous_before_with_page(const StoredRecord& probe,
                                                      CachedPage* page = nullptr);

  // Takes ownership of record (from new_record) and puts it into its leaf,
  // splitting pages as needed. Needs update mode (else corruption 1194); an
  // equal key already present is corruption 706 (the record is freed).
  void insert(StoredRecord* record);
  // insert for a record whose key find_exact_with_page just looked for and
  // did not find, with no page fetched since: its leaf is the one found.
  void insert_at(CachedPage* leaf, StoredRecord* record);

  // Removes and frees a live record found by one of the searches; nullptr is
  // ignored. Needs update mode (else corruption 1203). A record that is not
  // in the tree is corruption 780. Empty pages leave the tree and separators
  // follow their child's first record. A caller that knows the leaf holding
  // the record (find_exact_with_page told it, and no page was fetched
  // since) gives it, which spares the way down.
  void delete_record(StoredRecord* record, CachedPage* leaf = nullptr);

  // Replaces a live record by `record` (from new_record, which the tree
  // takes) with the same key: exactly delete_record followed by insert,
  // with the same pages and in-page trees after it, but without going down
  // the tree again when the record was not the first of its leaf.
  void replace(StoredRecord* old, CachedPage* leaf, StoredRecord* record);

  // The tree's own internals, for cursors and the checker.
  // The page at `level` on the way to probe's key, from the root.
  [[nodiscard]] CachedPage* descend(const StoredRecord& probe, std::uint8_t level);
  // Puts record straight into page (a leaf the caller knows to be its
  // place), splitting it if it grows too large; answers whether it split.
  // An equal key is corruption 706 (the record is freed).
  [[nodiscard]] bool insert_into_leaf(CachedPage& page, StoredRecord* record);
  // Splits page while it is too large (cursors on it are detached first).
  void split_if_needed(CachedPage* page);
  PageFile& file() { return file_; }

 private:
  void insert_at_level(StoredRecord* record, std::uint8_t level);
  void insert_into_page(CachedPage& page, StoredRecord* record);
  void remove_from_page(CachedPage& page, StoredRecord* record);
  CachedPage* remove_record(StoredRecord* record, CachedPage* leaf);
  void split_root(CachedPage* root);
  void split_page(CachedPage* page);
  void repair_upward(const StoredRecord& probe, CachedPage* child,
                     std::vector<PageRef>& emptied_slots);
  void release_slots(std::vector<PageRef>& slots);
  FoundRecord neighbour_by_descent(const StoredRecord& probe, int direction);
  CachedPage* first_leaf_below(CachedPage& page, StoredRecord& separator);
  CachedPage* last_leaf_below(CachedPage& page, StoredRecord& separator);
  bool is_root(const CachedPage& page) const;

  PageFile& file_;
};

// What one record adds to its page's accounted size.
std::uint32_t record_cost(const StoredRecord& record, std::uint8_t level);
// A page's accounted size computed from its records.
std::uint32_t accounted_size_of(const CachedPage& page);
bool page_needs_split(const CachedPage& page);

}  // namespace vlr
