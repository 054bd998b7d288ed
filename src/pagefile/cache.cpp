#include "pagefile/cache.h"

#include "pagefile/pagerecords.h"

namespace vlr {

void attach_cursor(CachedPage& page, PageCursorLink& cursor) {
  cursor.page = &page;
  cursor.next_on_page = page.cursors;
  page.cursors = &cursor;
}

void unlink_cursor(PageCursorLink& cursor) {
  if (cursor.page == nullptr) return;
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

void free_page_image(CachedPage& page) {
  delete[] page.image;
  page.image = nullptr;
  page.image_size = 0;
}

PageCache::~PageCache() { discard_all(); }

CachedPage* PageCache::find(PageRef ref) {
  // A page found is moved to the head of its chain: the pages a descent
  // passes every time (the root, the internal pages, the leaf being filled)
  // stay at the front even when tens of thousands of changed pages share the
  // chains.
  CachedPage** head = &chains_[chain_of(ref)];
  for (CachedPage** link = head; *link != nullptr; link = &(*link)->hash_next) {
    CachedPage* page = *link;
    if (page->ref != ref) continue;
    if (link != head) {
      *link = page->hash_next;
      page->hash_next = *head;
      *head = page;
    }
    return page;
  }
  return nullptr;
}

CachedPage* PageCache::create(PageRef ref) {
  auto* page = new CachedPage;
  page->page_file = owner_;
  page->ref = ref;
  CachedPage*& chain = chains_[chain_of(ref)];
  page->hash_next = chain;
  chain = page;
  page->created = clock_;
  ring_append(clean_head_, *page);
  ++clean_count_;
  page->last_use = ++clock_;
  page->uses = 1;
  return page;
}

void PageCache::touch(CachedPage& page) {
  if (page.changed) return;
  ring_remove(clean_head_, page);
  ring_append(clean_head_, page);
  page.last_use = ++clock_;
  ++page.uses;
}

void PageCache::trim() {
  while (clean_count_ >= kTrimFloor) {
    CachedPage* page = clean_head_;
    if (clean_count_ < kTrimCeiling) {
      const std::uint64_t idle = clock_ - page->last_use;
      const std::uint64_t share_of_age = (clock_ - page->created) / clean_count_;
      if (idle < kIdleFactor * share_of_age) break;
    }
    discard(page);
  }
}

void PageCache::to_changed_ring(CachedPage& page) {
  if (page.changed) return;
  ring_remove(clean_head_, page);
  --clean_count_;
  ring_append(changed_head_, page);
  ++changed_count_;
  page.changed = true;
}

void PageCache::rekey(CachedPage& page, PageRef ref) {
  unhook_chain(page);
  page.ref = ref;
  CachedPage*& chain = chains_[chain_of(ref)];
  page.hash_next = chain;
  chain = &page;
}

void PageCache::discard(CachedPage* page) {
  detach_cursors(*page);
  free_tree(page->records);
  free_page_image(*page);
  unhook_chain(*page);
  if (page->changed) {
    ring_remove(changed_head_, *page);
    --changed_count_;
  } else {
    ring_remove(clean_head_, *page);
    --clean_count_;
  }
  delete page;
}

void PageCache::discard_all() {
  while (clean_head_ != nullptr) discard(clean_head_);
  while (changed_head_ != nullptr) discard(changed_head_);
}

void PageCache::unhook_chain(CachedPage& page) {
  for (CachedPage** link = &chains_[chain_of(page.ref)]; *link != nullptr;
       link = &(*link)->hash_next) {
    if (*link == &page) {
      *link = page.hash_next;
      break;
    }
  }
  page.hash_next = nullptr;
}

void PageCache::ring_append(CachedPage*& head, CachedPage& page) {
  if (head == nullptr) {
    page.ring_next = &page;
    page.ring_previous = &page;
    head = &page;
    return;
  }
  CachedPage* tail = head->ring_previous;
  tail->ring_next = &page;
  page.ring_previous = tail;
  page.ring_next = head;
  head->ring_previous = &page;
}

void PageCache::ring_remove(CachedPage*& head, CachedPage& page) {
  if (page.ring_next == &page) {
    head = nullptr;
  } else {
    page.ring_previous->ring_next = page.ring_next;
    page.ring_next->ring_previous = page.ring_previous;
    if (head == &page) head = page.ring_next;
  }
  page.ring_next = nullptr;
  page.ring_previous = nullptr;
}

}  // namespace vlr
