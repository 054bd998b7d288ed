// One allocation for all the records of a page as it is loaded. Unpacking a
// page makes every record at once, so they are laid out one after another
// in a buffer that is reused from page to page, and then copied in one go
// into a block of exactly their size: loading costs one allocation instead
// of one per record, and evicting the page gives the block back in one free.
//
// Arena records are ordinary records to everyone else: they can be deleted
// from their page or move to another page in a split, and free_record
// returns each to its arena. The arena counts its records still alive and
// goes with the last of them. Records added to the page later have
// allocations of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pagefile/storedrecord.h"

namespace vlr::pagefile {

// The bytes a record of total_length takes in an arena.
constexpr std::size_t arena_footprint(std::uint32_t total_length) {
  constexpr std::size_t align = alignof(StoredRecord);
  return (sizeof(StoredRecord) + total_length + align - 1) / align * align;
}

class RecordArena {
 public:
  // Where the records start in the block, after the arena's own fields.
  static constexpr std::uint32_t kRecordsAt = 16;

  // For free_record: one record of this arena is gone. The arena goes with
  // its last record, unless it is still its page's whole arena: then it
  // goes when the page lets it go (leave_page).
  void release_one();
  // Frees the arena with every record in it, at once: for the owner of all
  // of them, whose records no one else holds.
  void free_all();

  // The size of the block, header included.
  std::uint32_t bytes() const { return bytes_; }

  // Set while the arena's records are exactly its page's records, none
  // added or taken since the page was loaded or written: then the record
  // after one in the arena is its successor in the page's tree (the tree is
  // built from the records in the order they were laid out).
  bool whole_page() const { return whole_page_; }
  void join_page() { whole_page_ = true; }
  // The page no longer counts on the arena; it goes now if its records
  // have all gone already.
  void leave_page();

  // While whole_page(): the page's first record (the arena holds one at
  // least).
  StoredRecord* first_record() {
    return reinterpret_cast<StoredRecord*>(reinterpret_cast<std::uint8_t*>(this) + kRecordsAt);
  }
  // For a record of this arena while whole_page(): the record after it in
  // the page, or nullptr when it is the page's last.
  StoredRecord* record_after(const StoredRecord& record) {
    const std::uint32_t next = record.arena_offset + static_cast<std::uint32_t>(arena_footprint(record.total_length));
    return next < bytes_ ? reinterpret_cast<StoredRecord*>(reinterpret_cast<std::uint8_t*>(this) + next) : nullptr;
  }

 private:
  friend class ArenaLayout;
  RecordArena() = default;
  std::uint32_t live_ = 0;  // records not yet freed
  std::uint32_t bytes_ = 0;
  bool whole_page_ = false;
};

// The arena a record was laid out in, or nullptr for a record allocated on
// its own.
inline RecordArena* arena_of(const StoredRecord& record) {
  if (record.arena_offset == 0) return nullptr;
  const auto* at = reinterpret_cast<const std::uint8_t*>(&record) - record.arena_offset;
  return reinterpret_cast<RecordArena*>(const_cast<std::uint8_t*>(at));
}

// Records laid out as an arena holds them, in a buffer of the caller's.
class ArenaLayout {
 public:
  // most_bytes: at least the footprints of the records to be taken.
  ArenaLayout(std::vector<std::uint8_t>& room, std::size_t most_bytes);
  ~ArenaLayout();
  ArenaLayout(const ArenaLayout&) = delete;
  ArenaLayout& operator=(const ArenaLayout&) = delete;
  // Allocates the arena's block now, so that make_arena allocates nothing:
  // for a caller that lets go of the originals as it takes their copies,
  // whom a failed allocation must find with nothing changed yet.
  void allocate_block();
  // The next record, belonging to no tree.
  StoredRecord* take(std::uint32_t key_length, std::uint32_t total_length);
  // Copies the records taken into a new arena and points records[0..count-1]
  // (the records taken, in order) at their copies. Answers the arena, or
  // nullptr when no record was taken.
  RecordArena* make_arena(StoredRecord** records, std::uint32_t count);

 private:
  std::uint8_t* base_;
  std::size_t most_ = 0;  // bytes the layout may come to
  std::uint32_t used_ = RecordArena::kRecordsAt;
  std::uint8_t* block_ = nullptr;  // allocated ahead, of most_ bytes
};

}  // namespace vlr::pagefile
