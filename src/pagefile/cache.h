// The page cache of one PageFile. Loaded pages are found through 100 hash
// chains (the reference taken as an unsigned 32-bit number, modulo 100). A
// clean page sits in the clean ring, least recently used first, and may be
// evicted; a changed page sits in the changed ring until the commit writes it
// and is never evicted. A use clock counts page touches and drives trimming.
#pragma once

#include <cstdint>

#include "pagefile/pageref.h"
#include "pagefile/storedrecord.h"

namespace vlr {

class PageFile;
struct CachedPage;

// The part of a record-tree cursor the cache knows: the page it stands on
// and its current record. When a page leaves the cache (or splits, or loses
// a record) its cursors are detached: each keeps a private key-only copy of
// its record and forgets the page.
struct PageCursorLink {
  CachedPage* page = nullptr;            // nullptr while detached
  PageCursorLink* next_on_page = nullptr;
  StoredRecord* record = nullptr;        // live in page while attached, else a key copy or nullptr
};

// A page in memory.
struct CachedPage {
  StoredRecord* records = nullptr;  // root of the in-page tree; nullptr until loaded
  PageFile* page_file = nullptr;
  PageRef ref = 0;                  // negative while the page has no slot
  std::uint8_t* image = nullptr;    // the block as read or as built for writing
  std::uint32_t image_size = 0;
  CachedPage* hash_next = nullptr;
  CachedPage* ring_next = nullptr;
  CachedPage* ring_previous = nullptr;
  std::uint32_t last_use = 0;
  std::uint32_t created = 0;
  std::uint32_t uses = 0;
  std::uint32_t accounted_size = 13;
  bool changed = false;
  std::uint8_t level = 0;
  PageCursorLink* cursors = nullptr;

  bool loaded() const { return records != nullptr; }
  // Records in the page (the root's subtree count).
  std::uint32_t record_count() const { return records ? records->count : 0; }
};

// Puts cursor at the head of page's cursor list.
void attach_cursor(CachedPage& page, PageCursorLink& cursor);
// Takes cursor out of its page's list; the cursor keeps its record.
void unlink_cursor(PageCursorLink& cursor);
// Detaches every cursor on page (see PageCursorLink).
void detach_cursors(CachedPage& page);

void free_page_image(CachedPage& page);

class PageCache {
 public:
  static constexpr std::uint32_t kHashChains = 100;
  // Trimming keeps at least this many clean pages ...
  static constexpr std::uint32_t kTrimFloor = 20;
  // ... and never more than one less than this.
  static constexpr std::uint32_t kTrimCeiling = 100;
  // A page idle for less than this many times its share of its age stays.
  static constexpr std::uint32_t kIdleFactor = 4;

  explicit PageCache(PageFile* owner) : owner_(owner) {}
  ~PageCache();
  PageCache(const PageCache&) = delete;
  PageCache& operator=(const PageCache&) = delete;

  CachedPage* find(PageRef ref);
  // A new unloaded page at the head of its chain, stamped with the clock and
  // appended to the clean ring as its most recent page.
  CachedPage* create(PageRef ref);
  // One use: a clean page moves to the recent end of the clean ring.
  void touch(CachedPage& page);
  // Evicts least recently used clean pages by the trimming rule.
  void trim();
  // Moves a clean page to the end of the changed ring.
  void to_changed_ring(CachedPage& page);
  // Files page under a new reference.
  void rekey(CachedPage& page, PageRef ref);
  // Frees a page: detaches its cursors, frees its records and image and
  // unhooks it from its chain and ring.
  void discard(CachedPage* page);
  // Discards every page, clean and changed.
  void discard_all();

  std::uint32_t clock() const { return clock_; }
  std::uint32_t clean_count() const { return clean_count_; }
  std::uint32_t changed_count() const { return changed_count_; }
  CachedPage* clean_head() const { return clean_head_; }      // least recently used
  CachedPage* changed_head() const { return changed_head_; }

 private:
  static std::uint32_t chain_of(PageRef ref) {
    return static_cast<std::uint32_t>(ref) % kHashChains;
  }
  void unhook_chain(CachedPage& page);
  static void ring_append(CachedPage*& head, CachedPage& page);
  static void ring_remove(CachedPage*& head, CachedPage& page);

  PageFile* owner_;
  CachedPage* chains_[kHashChains] = {};
  CachedPage* clean_head_ = nullptr;
  CachedPage* changed_head_ = nullptr;
  std::uint32_t clean_count_ = 0;
  std::uint32_t changed_count_ = 0;
  std::uint32_t clock_ = 0;
};

}  // namespace vlr
