// A remembered leaf, so that a run of searches and inserts of one kind of
// record (a table's data records, one key's entries) that keeps landing in
// the same leaf goes there without the way down from the root.
//
// The hint holds the leaf, the separator that leads to it (none for a root
// that is a leaf) and the separator that follows that one in the tree
// (none for the last leaf). Every key from the first up to, not including,
// the second belongs to the leaf, and the way down from the root ends
// there, so a key inside those bounds reaches the same leaf either way and
// the pages end the same. The bounds stay sound while the leaf stands as it
// was found: a split, the loss of a record (its first one is what changes
// its separator), a spill, a commit's rebuild of its records or its leaving
// the cache detaches the hint's link (a cursor on no record), and the hint
// is then not used. What happens to other pages can only move the next
// leaf's separator up (its first record went, or the leaf went), which
// leaves the remembered upper bound on the safe side.
#pragma once

#include <cstdint>
#include <vector>

#include "pagefile/cache.h"
#include "pagefile/pagefile.h"
#include "pagefile/storedrecord.h"

namespace vlr::tree {

class LeafHint {
 public:
  LeafHint() = default;
  ~LeafHint() { forget(); }
  LeafHint(const LeafHint&) = delete;
  LeafHint& operator=(const LeafHint&) = delete;

  // The remembered leaf of `file` when probe's key lies within its bounds,
  // else nullptr. The caller has made the file's header current first.
  [[nodiscard]] pagefile::CachedPage* leaf_for(const pagefile::PageFile& file, const pagefile::StoredRecord& probe) const;

  // Remembers the leaf a way down ended in, with the separator the way
  // took at the lowest level above it and the first one after the way's
  // at the lowest level that has one (nullptr: none). Until then the hint
  // keeps the leaf and bounds it had, which stay sound together.
  void remember(pagefile::CachedPage& leaf, const pagefile::StoredRecord* lower,
                const pagefile::StoredRecord* upper);
  void forget() { pagefile::unlink_cursor(link_); }

 private:
  pagefile::PageCursorLink link_;  // on the leaf, with no record, while the hint holds
  std::vector<std::uint8_t> lower_;
  std::vector<std::uint8_t> upper_;
  bool has_lower_ = false;
  bool has_upper_ = false;
};

}  // namespace vlr::tree
