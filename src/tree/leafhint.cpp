/*
 * Spares a search the way down from the root: remember links to a leaf and copies the keys that
 * bound it, and leaf_for hands that leaf back while the link stands and the probe lies between
 * them.
 */
#include "tree/leafhint.h"

#include "pagefile/pagerecords.h"

namespace vlr::tree {

namespace {

int compare_to(const pagefile::StoredRecord& probe, const std::vector<std::uint8_t>& key) {
  return pagefile::compare_keys(probe.bytes(), probe.key_length, key.data(), static_cast<std::uint32_t>(key.size()));
}

}  // namespace

pagefile::CachedPage* LeafHint::leaf_for(const pagefile::PageFile& file, const pagefile::StoredRecord& probe) const {
  pagefile::CachedPage* page = link_.page;
  if (page == nullptr || page->page_file != &file || page->level != 0 || !page->loaded()) return nullptr;
  if (has_lower_ && compare_to(probe, lower_) < 0) return nullptr;
  // The upper bound is exclusive: with bounds d and h, probe d is accepted and h is not.
  if (has_upper_ && compare_to(probe, upper_) >= 0) return nullptr;
  return page;
}

void LeafHint::remember(pagefile::CachedPage& leaf, const pagefile::StoredRecord* lower,
                        const pagefile::StoredRecord* upper) {
  has_lower_ = lower != nullptr;
  if (has_lower_) lower_.assign(lower->bytes(), lower->bytes() + lower->key_length);
  has_upper_ = upper != nullptr;
  if (has_upper_) upper_.assign(upper->bytes(), upper->bytes() + upper->key_length);
  // The bounds are already renewed here; the same leaf needs no new link.
  if (link_.page == &leaf) return;
  pagefile::unlink_cursor(link_);
  link_.record = nullptr;
  pagefile::attach_cursor(leaf, link_);
}

}  // namespace vlr::tree
