// One allocation for all the records of a page as it is loaded. Unpacking a
// page makes every record at once, so they are carved one after another out
// of a single block sized for them: loading costs one allocation instead of
// one per record, and evicting the page gives the block back in one free.
//
// Arena records are ordinary records to everyone else: they can be deleted
// from their page or move to another page in a split, and free_record
// returns each to its arena. The arena counts its records still alive and
// goes with the last of them. Records added to the page later have
// allocations of their own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pagefile/storedrecord.h"

namespace vlr {

// The bytes a record of total_length takes in an arena.
constexpr std::size_t arena_footprint(std::uint32_t total_length) {
  constexpr std::size_t align = alignof(StoredRecord);
  return (sizeof(StoredRecord) + total_length + align - 1) / align * align;
}

class RecordArena {
 public:
  // An arena with room for records whose footprints add up to bytes; the
  // records are taken in turn with take().
  static RecordArena* create(std::size_t bytes);
  // The next record, belonging to no tree. The caller keeps within the
  // room the arena was made with.
  StoredRecord* take(std::uint32_t key_length, std::uint32_t total_length);
  // Done taking records: answers the arena, or nullptr when none was taken
  // and the arena is freed.
  RecordArena* finish();

  // The size of the block, header included.
  std::uint32_t bytes() const { return bytes_; }

  // For free_record: one record of this arena is gone.
  void release_one();
  // Frees the arena with every record in it, at once: for the owner of all
  // of them, whose records no one else holds.
  void free_all();

 private:
  RecordArena() = default;
  std::uint32_t live_ = 0;  // records taken and not yet freed
  std::uint32_t used_ = 0;  // bytes handed out, header included
  std::uint32_t bytes_ = 0;
};

}  // namespace vlr
