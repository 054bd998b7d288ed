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

namespace vlr {

// The bytes a record of total_length takes in an arena.
constexpr std::size_t arena_footprint(std::uint32_t total_length) {
  constexpr std::size_t align = alignof(StoredRecord);
  return (sizeof(StoredRecord) + total_length + align - 1) / align * align;
}

class RecordArena {
 public:
  // Where the records start in the block, after the arena's own fields.
  static constexpr std::uint32_t kRecordsAt = 16;

  // For free_record: one record of this arena is gone.
  void release_one();
  // Frees the arena with every record in it, at once: for the owner of all
  // of them, whose records no one else holds.
  void free_all();

  // The size of the block, header included.
  std::uint32_t bytes() const { return bytes_; }

 private:
  friend class ArenaLayout;
  RecordArena() = default;
  std::uint32_t live_ = 0;  // records not yet freed
  std::uint32_t bytes_ = 0;
};

// Records laid out as an arena holds them, in a buffer of the caller's.
class ArenaLayout {
 public:
  // most_bytes: at least the footprints of the records to be taken.
  ArenaLayout(std::vector<std::uint8_t>& room, std::size_t most_bytes);
  // The next record, belonging to no tree.
  StoredRecord* take(std::uint32_t key_length, std::uint32_t total_length);
  // Copies the records taken into a new arena and points records[0..count-1]
  // (the records taken, in order) at their copies. Answers the arena, or
  // nullptr when no record was taken.
  RecordArena* make_arena(StoredRecord** records, std::uint32_t count);

 private:
  std::uint8_t* base_;
  std::uint32_t used_ = RecordArena::kRecordsAt;
};

}  // namespace vlr
