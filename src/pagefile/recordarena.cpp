/*
 * Lays records out in a caller's buffer, then copies them together into one heap block headed by
 * the arena object. Records are taken first and the arena made afterwards. The block is freed once
 * its live count is zero and the page has let go, whichever happens last.
 */
#include "pagefile/recordarena.h"

#include <cstring>
#include <new>

namespace vlr::pagefile {

static_assert(sizeof(RecordArena) <= RecordArena::kRecordsAt &&
              RecordArena::kRecordsAt % alignof(StoredRecord) == 0);

void RecordArena::release_one() {
  if (--live_ == 0 && !whole_page_) free_all();
}

void RecordArena::leave_page() {
  whole_page_ = false;
  if (live_ == 0) free_all();
}

void RecordArena::free_all() {
  this->~RecordArena();
  ::operator delete(this);
}

ArenaLayout::ArenaLayout(std::vector<std::uint8_t>& room, std::size_t most_bytes)
    : most_(RecordArena::kRecordsAt + most_bytes) {
  if (room.size() < most_) room.resize(most_);
  base_ = room.data();
}

ArenaLayout::~ArenaLayout() { ::operator delete(block_); }

void ArenaLayout::allocate_block() {
  if (block_ == nullptr) block_ = static_cast<std::uint8_t*>(::operator new(most_));
}

StoredRecord* ArenaLayout::take(std::uint32_t key_length, std::uint32_t total_length) {
  auto* record = new (base_ + used_) StoredRecord;
  record->total_length = static_cast<std::uint16_t>(total_length);
  record->key_length = static_cast<std::uint16_t>(key_length);
  // Offsets start at kRecordsAt, never 0, because 0 marks a record with its own allocation.
  record->arena_offset = used_;
  used_ += static_cast<std::uint32_t>(arena_footprint(total_length));
  return record;
}

RecordArena* ArenaLayout::make_arena(StoredRecord** records, std::uint32_t count) {
  if (count == 0) return nullptr;
  std::uint8_t* block = block_ != nullptr && used_ <= most_ ? block_ : static_cast<std::uint8_t*>(::operator new(used_));
  // The arena now owns the block, so the layout's destructor must not free it.
  if (block == block_) block_ = nullptr;
  std::memcpy(block + RecordArena::kRecordsAt, base_ + RecordArena::kRecordsAt,
              used_ - RecordArena::kRecordsAt);
  auto* arena = new (block) RecordArena;
  arena->live_ = count;
  arena->bytes_ = used_;
  for (std::uint32_t i = 0; i < count; ++i) {
    // The offset was copied along with the record, so it locates the copy within the new block.
    records[i] = reinterpret_cast<StoredRecord*>(block + records[i]->arena_offset);
  }
  return arena;
}

}  // namespace vlr::pagefile
