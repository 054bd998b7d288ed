#include "pagefile/cache.h"

#include <mutex>

#include "pagefile/pagefile.h"

#include "pagefile/pagerecords.h"
#include "pagefile/recordarena.h"

namespace vlr::pagefile {

namespace {

// The table starts with this many buckets (a power of two) and doubles
// whenever it holds more pages than buckets.
constexpr std::uint32_t kFirstTableBits = 10;
// Freed pages kept for reuse.
constexpr std::size_t kSparePages = 1024;

// Which total a page's charge is counted in.
enum ChargedTo : std::uint8_t { kChargedNowhere = 0, kChargedClean, kChargedChanged };

// What a page takes in memory: itself, its records (their bytes, counted by
// the accounted size, and their nodes), its image and its first key.
std::uint32_t memory_of(const CachedPage& page) {
  std::uint32_t bytes = sizeof(CachedPage) + page.image_size;
  if (page.loaded()) {
    bytes += page.accounted_size + page.record_count() * static_cast<std::uint32_t>(sizeof(StoredRecord));
  }
  if (page.first_key != nullptr) bytes += sizeof(StoredRecord) + page.first_key->total_length;
  return bytes;
}

}  // namespace

void attach_cursor(CachedPage& page, PageCursorLink& cursor) {
  const std::lock_guard<FileLatch> latch(page.page_file->latch());
  cursor.page = &page;
  cursor.next_on_page = page.cursors;
  page.cursors = &cursor;
}

void unlink_cursor(PageCursorLink& cursor) {
  if (cursor.page == nullptr) return;
  const std::lock_guard<FileLatch> latch(cursor.page->page_file->latch());
  for (PageCursorLink** link = &cursor.page->cursors; *link != nullptr;
       link = &(*link)->next_on_page) {
    if (*link == &cursor) {
      *link = cursor.next_on_page;
      break;
    }
  }
  cursor.page = nullptr;
  cursor.next_on_page = nullptr;
}

void detach_cursors(CachedPage& page) {
  PageCursorLink* cursor = page.cursors;
  page.cursors = nullptr;
  while (cursor != nullptr) {
    PageCursorLink* next = cursor->next_on_page;
    if (cursor->record != nullptr) cursor->record = key_copy(*cursor->record);
    cursor->page = nullptr;
    cursor->next_on_page = nullptr;
    cursor = next;
  }
}

void set_whole_arena(CachedPage& page, RecordArena* arena) {
  if (page.whole_arena != nullptr) page.whole_arena->leave_page();
  page.whole_arena = arena;
  if (arena != nullptr) arena->join_page();
}

void free_page_records(CachedPage& page) {
  if (page.whole_arena != nullptr) {
    page.whole_arena->free_all();
  } else {
    free_tree(page.records);
  }
  page.records = nullptr;
  page.whole_arena = nullptr;
}

void free_page_image(CachedPage& page) {
  delete[] page.image;
  page.image = nullptr;
  page.image_size = 0;
  page.tree_as_read = false;
}

PageCache::PageCache(PageFile* owner, const CacheSettings& settings)
    : owner_(owner), settings_(settings), table_(std::size_t{1} << kFirstTableBits),
      shift_(32 - kFirstTableBits) {}

PageCache::~PageCache() {
  discard_all();
  for (CachedPage* page : spare_) delete page;
}

CachedPage* PageCache::find(PageRef ref) const {
  for (CachedPage* page = table_[bucket_of(ref)]; page != nullptr; page = page->hash_next) {
    if (page->ref == ref) return page;
  }
  return nullptr;
}

CachedPage* PageCache::create(PageRef ref) {
  CachedPage* page;
  if (spare_.empty()) {
    page = new CachedPage;
  } else {
    page = spare_.back();
    spare_.pop_back();
    *page = CachedPage{};
  }
  page->page_file = owner_;
  page->ref = ref;
  if (pages_ >= table_.size()) grow_table();
  hook_table(*page);
  ++pages_;
  page->created = clock_;
  ring_append(clean_head_, *page);
  ++clean_count_;
  page->last_use = ++clock_;
  page->placed_at = page->last_use;
  page->uses = 1;
  charge(*page);
  return page;
}

void PageCache::touch(CachedPage& page) {
  if (page.changed) {
    if (page.recent_next != nullptr) {
      recent_remove(page);
      recent_append(page);
    }
    return;
  }
  // Moving a page to the recent end would mean touching its neighbours in
  // the ring on every use. It stays where it is; when it reaches the head,
  // trimming sees that it was used since and gives it its place then.
  page.last_use = ++clock_;
  ++page.uses;
}

void PageCache::to_recent_end(CachedPage& page) {
  ring_remove(clean_head_, page);
  ring_append(clean_head_, page);
  page.placed_at = clock_;
}

void PageCache::trim_some() {
  while (clean_count_ >= kFewestCleanPages && clean_bytes_ >= settings_.clean_floor) {
    CachedPage* page = clean_head_;
    if (page->last_use != page->placed_at) {
      // Used since it was placed: not the least recently used after all.
      to_recent_end(*page);
      page->placed_at = page->last_use;
      continue;
    }
    if (clean_bytes_ < settings_.clean_ceiling) {
      const std::uint64_t idle = clock_ - page->last_use;
      const std::uint64_t share_of_age = (clock_ - page->created) / clean_count_;
      if (idle < settings_.idle_factor * share_of_age) break;
    }
    discard(page);
  }
}

void PageCache::to_changed_ring(CachedPage& page) {
  if (page.changed) return;
  uncharge(page);
  ring_remove(clean_head_, page);
  --clean_count_;
  ring_append(changed_head_, page);
  ++changed_count_;
  page.changed = true;
  if (page.loaded()) recent_append(page);
  charge(page);
}

void PageCache::to_clean_ring(CachedPage& page) {
  if (!page.changed) return;
  uncharge(page);
  ring_remove(changed_head_, page);
  --changed_count_;
  recent_remove(page);
  page.changed = false;
  ring_append(clean_head_, page);
  ++clean_count_;
  page.last_use = ++clock_;
  page.placed_at = page.last_use;
  ++page.uses;
  charge(page);
  if (changed_count_ == 0) spill_.close();
}

void PageCache::rekey(CachedPage& page, PageRef ref) {
  unhook_table(page);
  page.ref = ref;
  hook_table(page);
}

void PageCache::recharge(CachedPage& page) {
  uncharge(page);
  charge(page);
}

void PageCache::charge(CachedPage& page) {
  page.charge = memory_of(page);
  if (!page.changed) {
    page.charged_to = kChargedClean;
    clean_bytes_ += page.charge;
  } else if (page.loaded()) {
    page.charged_to = kChargedChanged;
    changed_bytes_ += page.charge;
  } else {
    page.charged_to = kChargedNowhere;
  }
}

void PageCache::uncharge(CachedPage& page) {
  if (page.charged_to == kChargedClean) clean_bytes_ -= page.charge;
  if (page.charged_to == kChargedChanged) changed_bytes_ -= page.charge;
  page.charged_to = kChargedNowhere;
  page.charge = 0;
}

void PageCache::discard(CachedPage* page) {
  detach_cursors(*page);
  uncharge(*page);
  free_page_records(*page);
  free_page_image(*page);
  free_record(page->first_key);
  page->first_key = nullptr;
  spill_.release(page->spilled);
  unhook_table(*page);
  --pages_;
  if (page->changed) {
    ring_remove(changed_head_, *page);
    --changed_count_;
    recent_remove(*page);
    // With no changed page left nothing can wait in the spill file, and
    // a spill file that failed may be tried again by the next update.
    if (changed_count_ == 0) spill_.close();
  } else {
    ring_remove(clean_head_, *page);
    --clean_count_;
  }
  if (spare_.size() < kSparePages) {
    spare_.push_back(page);
  } else {
    delete page;
  }
}

void PageCache::discard_all() {
  while (clean_head_ != nullptr) discard(clean_head_);
  while (changed_head_ != nullptr) discard(changed_head_);
  spill_.close();
}

void PageCache::unloaded(CachedPage& page) {
  uncharge(page);
  recent_remove(page);
  charge(page);
}

void PageCache::reloaded(CachedPage& page) {
  uncharge(page);
  if (page.changed && page.recent_next == nullptr) recent_append(page);
  charge(page);
}

void PageCache::grow_table() {
  std::vector<CachedPage*> old(table_.size() * 2);
  old.swap(table_);
  --shift_;
  for (CachedPage* chain : old) {
    while (chain != nullptr) {
      CachedPage* next = chain->hash_next;
      hook_table(*chain);
      chain = next;
    }
  }
}

void PageCache::hook_table(CachedPage& page) {
  CachedPage*& bucket = table_[bucket_of(page.ref)];
  page.hash_next = bucket;
  bucket = &page;
}

void PageCache::unhook_table(CachedPage& page) {
  for (CachedPage** link = &table_[bucket_of(page.ref)]; *link != nullptr;
       link = &(*link)->hash_next) {
    if (*link == &page) {
      *link = page.hash_next;
      break;
    }
  }
  page.hash_next = nullptr;
}

// The clean ring, the changed ring and the list of changed pages in memory
// are rings through a pair of links each; a page is on a ring exactly when
// its next link there is set.
namespace {

template <CachedPage* CachedPage::*next, CachedPage* CachedPage::*previous>
void ring_append_by(CachedPage*& head, CachedPage& page) {
  if (head == nullptr) {
    page.*next = &page;
    page.*previous = &page;
    head = &page;
    return;
  }
  CachedPage* tail = head->*previous;
  tail->*next = &page;
  page.*previous = tail;
  page.*next = head;
  head->*previous = &page;
}

template <CachedPage* CachedPage::*next, CachedPage* CachedPage::*previous>
void ring_remove_by(CachedPage*& head, CachedPage& page) {
  if (page.*next == &page) {
    head = nullptr;
  } else {
    (page.*previous)->*next = page.*next;
    (page.*next)->*previous = page.*previous;
    if (head == &page) head = page.*next;
  }
  page.*next = nullptr;
  page.*previous = nullptr;
}

}  // namespace

void PageCache::ring_append(CachedPage*& head, CachedPage& page) {
  ring_append_by<&CachedPage::ring_next, &CachedPage::ring_previous>(head, page);
}

void PageCache::ring_remove(CachedPage*& head, CachedPage& page) {
  ring_remove_by<&CachedPage::ring_next, &CachedPage::ring_previous>(head, page);
}

void PageCache::recent_append(CachedPage& page) {
  ring_append_by<&CachedPage::recent_next, &CachedPage::recent_previous>(recent_head_, page);
  ++recent_count_;
}

void PageCache::recent_remove(CachedPage& page) {
  if (page.recent_next == nullptr) return;
  ring_remove_by<&CachedPage::recent_next, &CachedPage::recent_previous>(recent_head_, page);
  --recent_count_;
}

}  // namespace vlr::pagefile
