#include "pagefile/pagefile.h"

#include <memory>

#include "pagefile/corruption.h"
#include "pagefile/descent.h"
#include "pagefile/pagerecords.h"

namespace vlr {

namespace {

// A brand-new file's root, before its first commit gives it a slot.
constexpr PageRef kNewRootRef = -1;

}  // namespace

PageFile::PageFile()
    : regions_(header_, *this), cache_(this), empty_tree_(new_empty_tree()) {}

PageFile::~PageFile() {
  drop_all();
  free_empty_tree(empty_tree_);
}

CachedPage* PageFile::current_root_page() {
  if (header_.change_counter() == 0) {
    header_.set_change_counter(1);
    header_.set_root(kNewRootRef);
    --last_temporary_ref_;
  }
  return get_page(header_.root());
}

CachedPage* PageFile::get_page(PageRef ref) {
  const CorruptionWatch watch(*this);
  cache_.trim();
  CachedPage* page = cache_.find(ref);
  if (page == nullptr) {
    page = cache_.create(ref);
  } else {
    cache_.touch(*page);
  }
  if (!page->loaded()) {
    try {
      load(*page);
    } catch (...) {
      if (!page->loaded()) cache_.discard(page);
      throw;
    }
  }
  return page;
}

void PageFile::load(CachedPage& page) {
  if (page.ref < 0) {
    start_new_root(page);
    return;
  }
  const std::uint32_t block_size =
      static_cast<std::uint32_t>(regions_.size_class_of(page.ref)) * kPageUnit;
  std::uint64_t offset = home_offset(page.ref);
  if (!redirections_.empty()) {
    auto redirected = redirections_.find(static_cast<std::uint32_t>(offset));
    if (redirected != redirections_.end()) offset = redirected->second;
  }
  std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[block_size]);
  file_.read_exact(offset, block.get(), block_size);
  const DecodedPage decoded = decode_page_image(block.get(), block_size, empty_tree_, scratch_);
  page.records = decoded.records;
  page.level = decoded.level;
  page.accounted_size = decoded.accounted_size;
  page.image = block.release();
  page.image_size = block_size;
}

// The root of a new file holds the zero-length minimum record from the
// start; inserting it is an update like any other.
void PageFile::start_new_root(CachedPage& page) {
  if (!in_update()) raise_corruption(Corruption::kInsertOutsideUpdate);
  StoredRecord* minimum = new_record(0, 0);
  minimum->left = empty_tree_;
  minimum->right = empty_tree_;
  minimum->parent = nullptr;
  minimum->count = 1;
  page.records = minimum;
  page.level = 0;
  page.accounted_size = kEmptyPageAccountedSize + kLeafRecordCost;
  mark_changed(page);
}

CachedPage* PageFile::new_page(std::uint8_t level) {
  CachedPage* page = cache_.create(new_temporary_ref());
  page->records = empty_tree_;
  page->level = level;
  page->accounted_size = kEmptyPageAccountedSize;
  mark_changed(*page);
  return page;
}

void PageFile::mark_changed(CachedPage& page) {
  free_page_image(page);
  mark_moved(page);
}

// A page that only moved, or whose child references changed, keeps its
// block: the references are rewritten into it before it is written.
void PageFile::mark_moved(CachedPage& page) {
  cache_.to_changed_ring(page);
  set_changed();
}

void PageFile::discard_page(CachedPage* page) { cache_.discard(page); }

void PageFile::drop_all() { cache_.discard_all(); }

void PageFile::add_redirection(std::uint32_t home, std::uint32_t journal) {
  redirections_[home] = journal;
}

void PageFile::move_page(PageRef from, PageRef to) {
  if (from == to) return;
  const CorruptionWatch watch(*this);
  CachedPage* page = cache_.find(from);
  if (page == nullptr || !page->loaded()) page = get_page(from);
  // Changed first, so that the searches below cannot evict it.
  mark_moved(*page);
  cache_.rekey(*page, to);
  if (header_.root() == from) {
    header_.set_root(to);
  } else {
    repoint_parent(*page, from, to);
  }
}

// The parent is found by searching from the root for the page's first
// record: the separator that leads there names the page.
void PageFile::repoint_parent(CachedPage& page, PageRef from, PageRef to) {
  const StoredRecord* first = first_record(page.records);
  if (first == nullptr) raise_corruption(Corruption::kMovedPageEmpty);
  CachedPage* at = get_page(header_.root());
  Descent way(*at);
  for (;;) {
    if (at->level == 0) raise_corruption(Corruption::kParentEntryMissing);
    StoredRecord* separator = floor_record(at->records, *first);
    if (separator == nullptr) raise_corruption(Corruption::kParentEntryMissing);
    if (separator->child == from) {
      separator->child = to;
      mark_moved(*at);
      return;
    }
    at = way.step(*this, separator);
  }
}

void PageFile::ensure_image(CachedPage& page) {
  if (page.image != nullptr) return;
  page.image = build_page_image(page.records, page.level, page.accounted_size, scratch_,
                                &page.image_size);
}

void PageFile::write_pages(WriteMode mode) {
  const CorruptionWatch watch(*this);
  // Pages that become changed during the pass join the ring behind the ones
  // counted here and wait for the next pass.
  std::uint32_t remaining = cache_.changed_count();
  CachedPage* page = cache_.changed_head();
  while (remaining-- != 0 && page != nullptr) {
    CachedPage* next = page->ring_next;
    write_page(page, mode);
    page = next;
  }
}

void PageFile::write_page(CachedPage* page, WriteMode mode) {
  ensure_image(*page);
  if (mode == WriteMode::kPackAndPlace) {
    regions_.place(page->ref, static_cast<int>(page->image_size / kPageUnit));
    return;
  }
  if (mode == WriteMode::kJournal) refresh_child_refs(page->image, page->records);
  set_page_home(page->image, page->ref);
  const std::uint64_t home = home_offset(page->ref);
  if (mode == WriteMode::kJournal && home < sharing_.old_end) {
    const std::uint32_t at = header_.journal_end();
    file_.write(at, page->image, page->image_size);
    header_.set_journal_end(at + page->image_size);
    return;
  }
  file_.write(home, page->image, page->image_size);
  cache_.discard(page);
}

}  // namespace vlr
