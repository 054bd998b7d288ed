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

  // The way down being remembered: at each level the separator the way
  // took and the one after it (none at the end of the page), while going
  // down (a lower level's are the tighter bounds), then the leaf the way
  // ended in.
  void begin() {
    forget();
    has_lower_ = false;
    has_upper_ = false;
  }
  void bound_by(const pagefile::StoredRecord& separator, const pagefile::StoredRecord* next_separator);
  void remember(pagefile::CachedPage& leaf);
  void forget() { pagefile::unlink_cursor(link_); }

 private:
  pagefile::PageCursorLink link_;  // on the leaf, with no record, while the hint holds
  std::vector<std::uint8_t> lower_;
  std::vector<std::uint8_t> upper_;
  bool has_lower_ = false;
  bool has_upper_ = false;
};

}  // namespace vlr::tree
