#include "pagefile/pagefile.h"

#include <cstring>

#include "pagefile/corruption.h"
#include "pagefile/descent.h"
#include "pagefile/locking.h"
#include "pagefile/pagerecords.h"
#include "pagefile/recordarena.h"

namespace vlr::pagefile {

namespace {

// A brand-new file's root, before its first commit gives it a slot.
constexpr PageRef kNewRootRef = -1;
// A run of journal blocks is written once it holds this many bytes.
constexpr std::size_t kJournalRunBytes = 1 << 20;

// Moves records[0..count-1] (in key order) into one new arena, one after
// another, and frees the old ones; records[] then points at the moves. Only
// the bytes and the child reference go along: the caller links the tree.
RecordArena* move_into_arena(StoredRecord** records, std::uint32_t count,
                             std::vector<std::uint8_t>& room) {
  std::size_t bytes = 0;
  for (std::uint32_t i = 0; i < count; ++i) bytes += arena_footprint(records[i]->total_length);
  ArenaLayout layout(room, bytes);
  layout.allocate_block();  // before the first record is let go
  for (std::uint32_t i = 0; i < count; ++i) {
    StoredRecord* old = records[i];
    StoredRecord* moved = layout.take(old->key_length, old->total_length);
    moved->child = old->child;
    std::memcpy(moved->bytes(), old->bytes(), old->total_length);
    free_record(old);
    records[i] = moved;
  }
  return layout.make_arena(records, count);
}

}  // namespace

PageFile::PageFile() : PageFile(cache_settings()) {}

PageFile::PageFile(const CacheSettings& settings)
    : regions_(header_, *this), cache_(this, settings), empty_tree_(new_empty_tree()) {}

PageFile::~PageFile() {
  drop_all();
  free_empty_tree(empty_tree_);
}

CachedPage* PageFile::current_root_page() {
  if (header_.never_committed()) {
    header_.set_change_counter(1);
    header_.set_root(kNewRootRef);
    --last_temporary_ref_;
  }
  CachedPage* root = get_page(header_.root());
  // A new file's root read before the update began is clean, but it is
  // still to be written.
  if (root->ref < 0 && in_update() && !root->changed) mark_changed(*root);
  return root;
}

CachedPage* PageFile::get_page(PageRef ref) { return fetch(ref, false); }

// A page loaded to be moved keeps its block, which is written as it is.
CachedPage* PageFile::fetch(PageRef ref, bool keep_image) {
  // Beside other reading calls, a clean page in memory is found and
  // touched without the file's latch: while they are in flight the table
  // changes and pages load only under its own latch held alone, below.
  if (calls_in_flight(sharing_.reading_calls.load(std::memory_order_relaxed)) > 1 && !keep_image) {
    SharedLatch& table = cache_.table_latch();
    table.lock_shared();
    CachedPage* page = cache_.find(ref);
    const bool found = page != nullptr && page->loaded() && !page->changed;
    if (found) cache_.touch_shared(*page);
    table.unlock_shared();
    if (found) return page;
  }
  const std::lock_guard<FileLatch> latch(latch_);
  const std::lock_guard<SharedLatch> table(cache_.table_latch());
  const CorruptionWatch watch(*this);
  // Another reading call in flight may stand on any page: past the
  // ceiling, the trim waits until the last one ends (sharing.h).
  if (calls_in_flight(sharing_.reading_calls.load(std::memory_order_relaxed)) > 1) {
    if (cache_.over_ceiling() && !sharing_.trim_waits) {
      sharing_.trim_waits = true;
      // This call is one of those in flight: the drain always waits.
      static_cast<void>(close_to_reading_calls(*this, 0));
    }
  } else if (cache_.trim_due() && close_to_reading_calls_if(*this, 1)) {
    // No reading call may begin while pages leave: one would stand on them.
    cache_.trim();
    open_to_reading_calls(*this);
  }
  CachedPage* page = cache_.find(ref);
  if (page == nullptr) {
    page = cache_.create(ref);
  } else {
    cache_.touch(*page);
  }
  if (!page->loaded()) {
    try {
      load(*page, keep_image);
    } catch (...) {
      if (!page->loaded() && !page->spilled.holds()) cache_.discard(page);
      throw;
    }
    cache_.recharge(*page);
  } else if (page->changed) {
    cache_.recharge(*page);  // its records may have grown or shrunk since
  }
  // The page just fetched is the most recent one, so it stays.
  spill_changed_pages();
  return page;
}

void PageFile::load(CachedPage& page, bool keep_image) {
  if (page.spilled.holds()) {
    // The tree comes back in the shape it had, which decides its splits.
    const SpillSlot& slot = page.spilled;
    std::uint8_t* block = scratch_.block_of(slot.bytes());
    cache_.spill_file().get(slot, block, true);
    load_block(page, block, slot.image_size, keep_image,
               reinterpret_cast<const std::uint16_t*>(block + slot.image_size));
    free_record(page.first_key);
    page.first_key = nullptr;
    cache_.reloaded(page);
    return;
  }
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
  std::uint8_t* block = scratch_.block_of(block_size);
  file_.read_exact(offset, block, block_size);
  if (page_home(block) != home_offset(page.ref)) raise_corruption(Corruption::kPageNotAtItsHome);
  load_block(page, block, block_size, keep_image);
}

// Decodes the block into the page's records. Its image is kept only when
// asked for: a clean page that changes needs a new one anyway, and one that
// merely moves can have it built again, byte for byte.
void PageFile::load_block(CachedPage& page, std::uint8_t* block, std::uint32_t size,
                          bool keep_image, const std::uint16_t* shape) {
  const DecodedPage decoded = decode_page_image(block, size, empty_tree_, scratch_, shape);
  page.records = decoded.records;
  set_whole_arena(page, decoded.arena);
  page.level = decoded.level;
  page.accounted_size = decoded.accounted_size;
  if (keep_image) {
    page.image = new std::uint8_t[size];
    std::memcpy(page.image, block, size);
    page.image_size = size;
  }
}

// The root of a new file holds the zero-length minimum record from the
// start; inserting it is an update like any other. A file that has never
// been committed (empty, or cut short by a crash during its first commit)
// reads as such a tree too: it holds no records, and a reader finds none.
void PageFile::start_new_root(CachedPage& page) {
  StoredRecord* minimum = new_record(0, 0);
  minimum->left = empty_tree_;
  minimum->right = empty_tree_;
  minimum->parent = nullptr;
  minimum->count = 1;
  page.records = minimum;
  page.level = 0;
  page.accounted_size = kEmptyPageAccountedSize + kLeafRecordCost;
  if (in_update()) mark_changed(page);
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
  set_whole_arena(page, nullptr);  // its records may come and go from now on
  free_page_image(page);
  cache_.spill_file().release(page.spilled);
  mark_moved(page);
}

// A page that only moved keeps its block, in memory or in the spill file.
void PageFile::mark_moved(CachedPage& page) {
  cache_.to_changed_ring(page);
  set_changed();
}

// A page whose child references changed keeps its block in memory, where
// the references are rewritten before it is written; a block in the spill
// file would come back with the old ones, so it goes.
void PageFile::mark_children_moved(CachedPage& page) {
  cache_.spill_file().release(page.spilled);
  mark_moved(page);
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
  // A spilled page moves as it is: its block waits in the spill file and
  // its first key finds its parent.
  if (page == nullptr || (!page->loaded() && !page->spilled.holds())) page = fetch(from, true);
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
  const StoredRecord* first = page.loaded() ? first_record(page.records) : page.first_key;
  if (first == nullptr) raise_corruption(Corruption::kMovedPageEmpty);
  CachedPage* at = get_page(header_.root());
  Descent way(*at);
  for (;;) {
    if (at->level == 0) raise_corruption(Corruption::kParentEntryMissing);
    StoredRecord* separator = floor_record(at->records, *first);
    if (separator == nullptr) raise_corruption(Corruption::kParentEntryMissing);
    if (separator->child == from) {
      separator->child = to;
      mark_children_moved(*at);
      return;
    }
    at = way.step(*this, separator);
  }
}

void PageFile::ensure_image(CachedPage& page) {
  if (page.image != nullptr) return;
  page.image = build_page_image(page.records, page.level, page.accounted_size, scratch_,
                                &page.image_size);
  // Only a commit builds a page's image from its records, and a commit that
  // fails before its pages go home abandons every changed page. So the
  // tree takes now the shape it must have once written (the one a read of
  // the image builds, by halving), from the records in the order the build
  // just walked them, while they are still in the processor's cache.
  // The records move into one arena in key order as they go, as a read of
  // the block would lay them out: a page kept after the commit is then
  // walked through memory in order, not through wherever its inserts
  // happened to allocate each record (for a random fill, all over the heap).
  const std::uint32_t count = page.record_count();
  StoredRecord** records = scratch_.records.data();
  if (page.whole_arena == nullptr) {
    detach_cursors(page);
    set_whole_arena(page, move_into_arena(records, count, scratch_.arena));
  }
  page.records = build_balanced_tree(records, count, empty_tree_);
  page.tree_as_read = true;
  cache_.recharge(page);
}

void PageFile::spill_changed_pages() {
  // Each page in memory is tried at most once.
  for (std::uint32_t tries = cache_.recent_count(); tries != 0; --tries) {
    CachedPage* page = cache_.spill_candidate();
    if (page == nullptr) return;
    if (!spill(*page)) {
      if (cache_.spill_file().failed()) return;
      cache_.touch(*page);  // it cannot go now; the next one is tried
    }
  }
}

// The page's block goes to the spill file, unless the file holds it already,
// and its records go. A page with no records, or one too large for a block
// (a split is under way), stays.
bool PageFile::spill(CachedPage& page) {
  if (page.record_count() == 0 || page.accounted_size > kLargestPageBytes) return false;
  if (!page.spilled.holds()) {
    // A block built for the spill alone is built in the scratch buffer.
    std::uint8_t* image = page.image;
    std::uint32_t size = page.image_size;
    if (image == nullptr) {
      size = build_page_block(page.records, page.level, page.accounted_size, scratch_);
      image = scratch_.image.data();
    }
    refresh_child_refs(image, page.records);
    const std::uint32_t count = page.record_count();
    if (scratch_.shape.size() < count) scratch_.shape.resize(count);
    record_tree_shape(page.records, scratch_.shape.data());
    if (!cache_.spill_file().put(image, size, scratch_.shape.data(), count, page.spilled)) {
      return false;
    }
  }
  detach_cursors(page);
  page.first_key = key_copy(*first_record(page.records));
  free_page_records(page);
  free_page_image(page);
  cache_.unloaded(page);
  return true;
}

void PageFile::write_pages(WriteMode mode) {
  visit_changed_pages(mode);
  write_journal_run();
}

void PageFile::write_journal() {
  visit_changed_pages(WriteMode::kJournal);
  // The header's block is taken as it will read in the journal.
  const std::uint32_t at = header_.journal_end();
  header_.set_journal_end(at + kFileHeaderSize);
  if (journal_run_.empty()) journal_run_at_ = at;
  journal_run_.insert(journal_run_.end(), header_.bytes(), header_.bytes() + kFileHeaderSize);
  write_journal_run();
}

void PageFile::visit_changed_pages(WriteMode mode) {
  const CorruptionWatch watch(*this);
  // Pages that become changed during the pass join the ring behind the ones
  // counted here and wait for the next pass.
  std::uint32_t remaining = cache_.changed_count();
  CachedPage* page = cache_.changed_head();
  while (remaining-- != 0 && page != nullptr) {
    CachedPage* next = page->ring_next;
    write_page(page, mode);
    spill_changed_pages();
    page = next;
  }
}

// A page in memory is written from its block, built if need be; a spilled
// one from its block read back into the scratch buffer.
void PageFile::write_page(CachedPage* page, WriteMode mode) {
  if (mode == WriteMode::kPackAndPlace) {
    std::uint32_t size = page->spilled.image_size;
    if (page->loaded()) {
      ensure_image(*page);
      size = page->image_size;
    }
    regions_.place(page->ref, static_cast<int>(size / kPageUnit));
    return;
  }
  std::uint8_t* image;
  std::uint32_t size;
  if (page->loaded()) {
    ensure_image(*page);
    if (mode == WriteMode::kJournal) refresh_child_refs(page->image, page->records);
    image = page->image;
    size = page->image_size;
  } else {
    size = page->spilled.image_size;
    image = scratch_.block_of(size);
    cache_.spill_file().get(page->spilled, image, false);
  }
  set_page_home(image, page->ref);
  const std::uint64_t home = home_offset(page->ref);
  if (mode == WriteMode::kJournal && home < sharing_.old_end) {
    append_to_journal(image, size);
    return;
  }
  file_.write(home, image, size);
  keep_written(*page);
}

// Journal blocks lie end to end, so they are gathered into runs and each
// run is written with one call.
void PageFile::append_to_journal(const std::uint8_t* block, std::uint32_t size) {
  const std::uint32_t at = header_.journal_end();
  if (journal_run_.empty()) journal_run_at_ = at;
  journal_run_.insert(journal_run_.end(), block, block + size);
  header_.set_journal_end(at + size);
  if (journal_run_.size() >= kJournalRunBytes) write_journal_run();
}

void PageFile::write_journal_run() {
  if (journal_run_.empty()) return;
  file_.write(journal_run_at_, journal_run_.data(), static_cast<std::uint32_t>(journal_run_.size()));
  journal_run_.clear();
}

// A page that went home matches the file, so it may stay as a clean page,
// while the clean pages have room for it. Its in-page tree (which decides
// where it splits) must then be exactly the one a later read of the block
// would give, not the one its inserts grew: balanced by halving. A page
// whose records wait in the spill file belongs to a commit larger than the
// changed pages' budget; decoding it again would take the memory that the
// budget is there to spare, so it goes, as does a page not written.
void PageFile::keep_written(CachedPage& page) {
  if (!page.loaded() || file_.write_error().failed() ||
      cache_.clean_bytes() + page.charge > cache_.settings().clean_ceiling) {
    cache_.discard(&page);
    return;
  }
  detach_cursors(page);
  // A read would build the tree by halving from the records in order: the
  // same records are linked the same way where they are (the build of the
  // image did it already when it made the image).
  if (!page.tree_as_read) {
    const std::uint32_t count = page.record_count();
    if (scratch_.records.size() < count) scratch_.records.resize(count);
    StoredRecord** records = scratch_.records.data();
    if (records_in_order(page.records, records, count) != count) {
      raise_corruption(Corruption::kRecordsMisfit);
    }
    page.records = build_balanced_tree(records, count, empty_tree_);
  }
  free_page_image(page);
  // A page read back from the spill file may still hold its block there.
  cache_.spill_file().release(page.spilled);
  cache_.to_clean_ring(page);
}

}  // namespace vlr::pagefile
