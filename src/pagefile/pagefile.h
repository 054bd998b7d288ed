// PageFile: one open data file. It owns the operating-system file, the exact
// copy of the 512 header bytes, the region allocator that works on that copy,
// the page cache, the journal redirections and the sharing state. The record
// tree asks it for pages by reference; the commit asks it to pack, place and
// write the changed ones.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "pagefile/cache.h"
#include "pagefile/cachesettings.h"
#include "pagefile/corruption.h"
#include "pagefile/fileheader.h"
#include "pagefile/filelatch.h"
#include "pagefile/osfile.h"
#include "pagefile/pageimage.h"
#include "pagefile/pageref.h"
#include "pagefile/regions.h"
#include "pagefile/sharingstate.h"
#include "pagefile/storedrecord.h"

namespace vlr::pagefile {

// How write_pages treats each changed page.
enum class WriteMode {
  kPackAndPlace = 0,  // build its block and place it into the region of its size
  kJournal = 1,       // write it: through the journal if its home lies below the old end
  kHome = 2,          // write it home
};

// The cost of a page's header in its accounted size.
constexpr std::uint32_t kEmptyPageAccountedSize = kPageHeaderSize;
// What one record adds to the accounted size of a leaf and of an internal page.
constexpr std::uint32_t kLeafRecordCost = 5;
constexpr std::uint32_t kInternalRecordCost = 9;

class PageFile final : public PageMover, public CorruptionSink {
 public:
  // A closed file in update mode whose header copy is empty: its first access
  // (begin_access, sharing.h) makes it a new data file, so it works in memory
  // without ever being opened. Its cache follows the process's settings, or
  // the ones given.
  PageFile();
  explicit PageFile(const CacheSettings& settings);
  ~PageFile() override;
  PageFile(const PageFile&) = delete;
  PageFile& operator=(const PageFile&) = delete;

  OsFile& os_file() { return file_; }
  FileHeader& header() { return header_; }
  const FileHeader& header() const { return header_; }
  Regions& regions() { return regions_; }
  SharingState& sharing() { return sharing_; }
  const SharingState& sharing() const { return sharing_; }
  PageCache& cache() { return cache_; }
  StoredRecord* empty_tree() const { return empty_tree_; }

  bool in_update() const { return !sharing_.read_mode; }

  // Guards what reading calls of threads that run at once change in the
  // file (sharing.h): its sharing state, the page cache's table and rings,
  // the loading of pages and the pages' cursor lists. The records of a
  // loaded clean page are read without it: while reading calls are in
  // flight nothing changes them and no page leaves the cache. Taken by the
  // brackets of access and read runs, by get_page and by the cursor links;
  // a thread may take it again.
  FileLatch& latch() { return latch_; }

  // The first corruption found in this file since it was opened that shows
  // the file damaged (shows_damage), 0 for none. A file that met one takes
  // no further updates until it is closed
  // and opened again: writing on would spread the damage. Corruptions are
  // counted here while a CorruptionWatch on this file lives; every
  // operation of the page file and the record tree on it keeps one.
  int corruption_met() const { return corruption_met_; }
  void note_corruption(int number) override {
    if (corruption_met_ == 0 && shows_damage(number)) corruption_met_ = number;
  }
  void forget_corruption() { corruption_met_ = 0; }
  // Marks the tree, regions or header copy as differing from the file.
  void set_changed() { sharing_.changed = true; }

  // The root page, after making the header current (begin access, see
  // sharing.h; failure is corruption 1013).
  CachedPage* root_page();
  // The root page of a header already current. A new file's first access
  // gives it change counter 1 and root -1, whose page holds just the
  // zero-length minimum record.
  CachedPage* current_root_page();
  // The page ref, loaded and touched; clean pages are trimmed first, and
  // changed pages past their budget are spilled after.
  CachedPage* get_page(PageRef ref);
  // A new empty changed page of the level under a new temporary reference.
  CachedPage* new_page(std::uint8_t level);
  // Call on every change to a page's records: the page moves to the changed
  // ring, its block is discarded and the file is marked changed.
  void mark_changed(CachedPage& page);
  // Frees a page that left the tree (its cursors are detached).
  void discard_page(CachedPage* page);
  // Frees every cached page, clean and changed.
  void drop_all();
  // One pass over the pages in the changed ring when it starts.
  void write_pages(WriteMode mode);
  // The pass of mode kJournal, then the header copy appended to the journal
  // as its last block: its journal end is advanced past its own block
  // first, so that the journalled header bounds the whole journal, itself
  // included.
  void write_journal();

  // The header as it lies on disk, while this process knows it: it read or
  // wrote it while no other process could write it (holding the writer lock
  // of a shared file, or any time in a file others may not write). A commit
  // takes it instead of reading the header again.
  const FileHeader* disk_header() const { return disk_header_known_ ? &disk_header_ : nullptr; }
  void note_disk_header(const FileHeader& header) {
    disk_header_ = header;
    disk_header_known_ = true;
  }
  void forget_disk_header() { disk_header_known_ = false; }

  // Forgets journal blocks gathered but not written (an abandoned commit).
  void discard_journal_run() { journal_run_.clear(); }

  // Journal redirections: while a pending journal is being read, reads of a
  // home offset go to its copy in the journal.
  void add_redirection(std::uint32_t home, std::uint32_t journal);
  void clear_redirections() { redirections_.clear(); }
  bool has_redirections() const { return !redirections_.empty(); }

  // PageMover: used by the region allocator.
  void move_page(PageRef from, PageRef to) override;
  PageRef new_temporary_ref() override { return --last_temporary_ref_; }

 private:
  CachedPage* fetch(PageRef ref, bool keep_image);
  void load(CachedPage& page, bool keep_image);
  void load_block(CachedPage& page, std::uint8_t* block, std::uint32_t size, bool keep_image,
                  const std::uint16_t* shape = nullptr);
  void start_new_root(CachedPage& page);
  void mark_moved(CachedPage& page);
  void mark_children_moved(CachedPage& page);
  void ensure_image(CachedPage& page);
  void spill_changed_pages();
  bool spill(CachedPage& page);
  void visit_changed_pages(WriteMode mode);
  void write_page(CachedPage* page, WriteMode mode);
  void keep_written(CachedPage& page);
  void append_to_journal(const std::uint8_t* block, std::uint32_t size);
  void write_journal_run();
  void repoint_parent(CachedPage& page, PageRef from, PageRef to);

  OsFile file_;
  SharingState sharing_;
  FileHeader header_;
  Regions regions_;
  PageCache cache_;
  StoredRecord* empty_tree_;
  PageRef last_temporary_ref_ = 0;
  int corruption_met_ = 0;
  std::unordered_map<std::uint32_t, std::uint32_t> redirections_;
  FileHeader disk_header_;
  bool disk_header_known_ = false;
  std::vector<std::uint8_t> journal_run_;
  std::uint32_t journal_run_at_ = 0;
  PageScratch scratch_;
  FileLatch latch_;
};

}  // namespace vlr::pagefile
