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
  if (has_upper_ && compare_to(probe, upper_) >= 0) return nullptr;
  return page;
}

void LeafHint::bound_by(const pagefile::StoredRecord& separator, const pagefile::StoredRecord* next_separator) {
  lower_.assign(separator.bytes(), separator.bytes() + separator.key_length);
  has_lower_ = true;
  if (next_separator == nullptr) return;
  upper_.assign(next_separator->bytes(), next_separator->bytes() + next_separator->key_length);
  has_upper_ = true;
}

void LeafHint::remember(pagefile::CachedPage& leaf) {
  if (link_.page == &leaf) return;
  pagefile::unlink_cursor(link_);
  link_.record = nullptr;
  pagefile::attach_cursor(leaf, link_);
}

}  // namespace vlr::tree
