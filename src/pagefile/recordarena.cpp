#include "pagefile/recordarena.h"

#include <new>

namespace vlr {

namespace {

// Records start after the arena's own fields, aligned as records are.
constexpr std::uint32_t kHeaderBytes =
    (sizeof(RecordArena) + alignof(StoredRecord) - 1) / alignof(StoredRecord) * alignof(StoredRecord);

}  // namespace

RecordArena* RecordArena::create(std::size_t bytes) {
  const std::size_t size = kHeaderBytes + bytes;
  auto* arena = new (::operator new(size)) RecordArena;
  arena->used_ = kHeaderBytes;
  arena->bytes_ = static_cast<std::uint32_t>(size);
  return arena;
}

StoredRecord* RecordArena::take(std::uint32_t key_length, std::uint32_t total_length) {
  auto* record = new (reinterpret_cast<std::uint8_t*>(this) + used_) StoredRecord;
  record->total_length = static_cast<std::uint16_t>(total_length);
  record->key_length = static_cast<std::uint16_t>(key_length);
  record->arena_offset = used_;
  used_ += static_cast<std::uint32_t>(arena_footprint(total_length));
  ++live_;
  return record;
}

RecordArena* RecordArena::finish() {
  if (live_ != 0) return this;
  free_all();
  return nullptr;
}

void RecordArena::release_one() {
  if (--live_ == 0) free_all();
}

void RecordArena::free_all() {
  this->~RecordArena();
  ::operator delete(this);
}

}  // namespace vlr
