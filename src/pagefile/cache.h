// The page cache of one PageFile. Loaded pages are found through a hash
// table that grows with the number of pages, so that a look-up never walks
// more than a page or two. A clean page sits in the clean ring, least
// recently used first, and may be evicted by the trimming rule; a changed
// page sits in the changed ring, in the order the commit writes the pages,
// until the commit writes it. A use clock counts the touches of clean pages
// and drives trimming.
//
// Memory is counted in bytes. Clean pages are trimmed between a floor and a
// ceiling (CacheSettings): below the floor none goes, above the ceiling the
// least recently used always go, and in between a page stays while it is
// used often for its age. Changed pages in memory also form a list by their
// last use; past their budget the least recently used of them can be
// spilled (PageFile does it): the packed image goes to the spill file, the
// records go, and the page stays in the changed ring, unloaded, until it is
// needed again or written.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "pagefile/filelatch.h"
#include "pagefile/cachesettings.h"
#include "pagefile/pageref.h"
#include "pagefile/spillfile.h"
#include "pagefile/storedrecord.h"

namespace vlr::pagefile {

class PageFile;
class RecordArena;
struct CachedPage;

// The part of a record-tree cursor the cache knows: the page it stands on
// and its current record. When a page leaves the cache (or splits, or loses
// a record, or is spilled) its cursors are detached: each keeps a private
// key-only copy of its record and forgets the page.
struct PageCursorLink {
  CachedPage* page = nullptr;            // nullptr while detached
  PageCursorLink* next_on_page = nullptr;
  StoredRecord* record = nullptr;        // live in page while attached, else a key copy or nullptr
};

// A page in memory. The fields a look-up and a descent read come first, so
// that they share one cache line.
struct CachedPage {
  PageRef ref = 0;                  // negative while the page has no slot
  std::uint32_t last_use = 0;       // use clock at its last touch
  CachedPage* hash_next = nullptr;
  StoredRecord* records = nullptr;  // root of the in-page tree; nullptr until loaded
  std::uint32_t uses = 0;
  std::uint32_t accounted_size = 13;
  bool changed = false;
  std::uint8_t level = 0;
  std::uint8_t charged_to = 0;      // which total the charge is in (PageCache's business)
  std::uint32_t charge = 0;         // bytes counted for the page in the cache's totals
  std::uint32_t placed_at = 0;      // use clock when it last moved to the recent end
  std::uint32_t created = 0;
  PageFile* page_file = nullptr;
  std::uint8_t* image = nullptr;    // the block as read or as built for writing
  std::uint32_t image_size = 0;
  // Set while the image was built by a commit, which gave the records' tree
  // the shape a read of the image builds (see PageFile::ensure_image); it
  // goes with the image, which goes whenever a record changes.
  bool tree_as_read = false;
  CachedPage* ring_next = nullptr;
  CachedPage* ring_previous = nullptr;
  // The changed pages in memory, least recently used first.
  CachedPage* recent_next = nullptr;
  CachedPage* recent_previous = nullptr;
  PageCursorLink* cursors = nullptr;
  // A changed page's packed image in the spill file, while it is the
  // image of the page as it stands; and, while the page is not loaded, a
  // key-only copy of its first record, by which its parent is found.
  SpillSlot spilled;
  StoredRecord* first_key = nullptr;
  // Set while the page's records are exactly the records of this arena,
  // as they were loaded: then they go with the arena, in one free.
  RecordArena* whole_arena = nullptr;

  bool loaded() const { return records != nullptr; }
  // Records in the page (the root's subtree count).
  std::uint32_t record_count() const { return records ? records->count : 0; }
};

// Puts cursor at the head of page's cursor list. Both take the page's
// file latch (PageFile::latch).
void attach_cursor(CachedPage& page, PageCursorLink& cursor);
// Takes cursor out of its page's list; the cursor keeps its record.
void unlink_cursor(PageCursorLink& cursor);
// Detaches every cursor on page (see PageCursorLink).
void detach_cursors(CachedPage& page);

// Makes arena (or nullptr) the one that holds exactly the page's records;
// the arena it held before no longer does.
void set_whole_arena(CachedPage& page, RecordArena* arena);

void free_page_image(CachedPage& page);
// Frees the page's records (whether they are loaded or not).
void free_page_records(CachedPage& page);

class PageCache {
 public:
  // Trimming never takes the clean ring below this many pages, whatever
  // the floor in bytes: the pages a tree operation is working on stay.
  static constexpr std::uint32_t kFewestCleanPages = 20;
  // The changed pages used most recently are never spilled: every page a
  // tree operation holds is among them.
  static constexpr std::uint32_t kRecentChangedPages = 64;

  PageCache(PageFile* owner, const CacheSettings& settings);
  ~PageCache();
  PageCache(const PageCache&) = delete;
  PageCache& operator=(const PageCache&) = delete;

  CachedPage* find(PageRef ref) const;
  // Held alone while the table changes or a page loads, shared by the
  // look-ups of reading calls in flight at once (PageFile::get_page).
  SharedLatch& table_latch() { return table_latch_; }
  // A use of a clean page by a reading call beside others, counted as touch
  // counts it, by the clock shared with them. Every use counts: the pages a
  // tree operation is working on stay only while they are the most recent.
  void touch_shared(CachedPage& page) {
    const std::uint32_t now = std::atomic_ref<std::uint32_t>(clock_).fetch_add(1, std::memory_order_relaxed) + 1;
    std::atomic_ref<std::uint32_t>(page.last_use).store(now, std::memory_order_relaxed);
    std::atomic_ref<std::uint32_t>(page.uses).fetch_add(1, std::memory_order_relaxed);
  }
  // A new unloaded page, stamped with the clock and appended to the clean
  // ring as its most recent page.
  CachedPage* create(PageRef ref);
  // One use: a clean page moves to the recent end of the clean ring, a
  // changed one in memory to the recent end of the changed pages' list.
  void touch(CachedPage& page);
  // Evicts least recently used clean pages by the trimming rule.
  void trim() {
    if (trim_due()) trim_some();
  }
  // Whether trim would look at the pages at all.
  bool trim_due() const { return clean_count_ >= kFewestCleanPages && clean_bytes_ >= settings_.clean_floor; }
  // Whether trimming must evict whatever the floor's rule would keep.
  bool over_ceiling() const {
    return clean_count_ >= kFewestCleanPages && clean_bytes_ >= settings_.clean_ceiling;
  }
  // Moves a clean page to the end of the changed ring.
  void to_changed_ring(CachedPage& page);
  // Moves a changed page that now matches the file to the recent end of the
  // clean ring.
  void to_clean_ring(CachedPage& page);
  // Files page under a new reference.
  void rekey(CachedPage& page, PageRef ref);
  // Counts the page's memory again after its records or image changed.
  void recharge(CachedPage& page);
  // Frees a page: detaches its cursors, frees its records, image and
  // spilled image and unhooks it from the table and its rings.
  void discard(CachedPage* page);
  // Discards every page, clean and changed.
  void discard_all();

  // Spilling, which PageFile carries out. The changed page in memory that
  // should go next, or nullptr while the changed pages are within budget.
  CachedPage* spill_candidate() const {
    if (settings_.changed_budget == 0 || changed_bytes_ <= settings_.changed_budget) return nullptr;
    return recent_count_ > kRecentChangedPages ? recent_head_ : nullptr;
  }
  // The page's records and image have gone (its image waits in the spill
  // file), or have come back.
  void unloaded(CachedPage& page);
  void reloaded(CachedPage& page);
  SpillFile& spill_file() { return spill_; }

  const CacheSettings& settings() const { return settings_; }
  void set_settings(const CacheSettings& settings) { settings_ = settings; }
  std::uint32_t clock() const { return clock_; }
  std::uint32_t clean_count() const { return clean_count_; }
  std::uint32_t changed_count() const { return changed_count_; }
  std::uint32_t recent_count() const { return recent_count_; }  // changed pages in memory
  std::uint64_t clean_bytes() const { return clean_bytes_; }
  std::uint64_t changed_bytes() const { return changed_bytes_; }
  CachedPage* clean_head() const { return clean_head_; }      // least recently used
  CachedPage* changed_head() const { return changed_head_; }

 private:
  void trim_some();
  void to_recent_end(CachedPage& page);
  std::uint32_t bucket_of(PageRef ref) const {
    return (static_cast<std::uint32_t>(ref) * 2654435761u) >> shift_;
  }
  void grow_table();
  void unhook_table(CachedPage& page);
  void hook_table(CachedPage& page);
  void charge(CachedPage& page);
  void uncharge(CachedPage& page);
  static void ring_append(CachedPage*& head, CachedPage& page);
  static void ring_remove(CachedPage*& head, CachedPage& page);
  void recent_append(CachedPage& page);
  void recent_remove(CachedPage& page);

  PageFile* owner_;
  CacheSettings settings_;
  std::vector<CachedPage*> table_;
  std::uint32_t shift_;     // 32 - log2(table size)
  std::uint32_t pages_ = 0; // pages in the table
  CachedPage* clean_head_ = nullptr;
  CachedPage* changed_head_ = nullptr;
  CachedPage* recent_head_ = nullptr;  // least recently used changed page in memory
  std::uint32_t clean_count_ = 0;
  std::uint32_t changed_count_ = 0;
  std::uint32_t recent_count_ = 0;
  std::uint64_t clean_bytes_ = 0;
  std::uint64_t changed_bytes_ = 0;    // changed pages in memory
  std::uint32_t clock_ = 0;
  std::vector<CachedPage*> spare_;     // freed pages, reused
  SpillFile spill_;
  SharedLatch table_latch_;
};

}  // namespace vlr::pagefile
