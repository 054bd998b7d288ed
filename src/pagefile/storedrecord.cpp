/*
 * Makes, copies and frees records whose bytes follow the struct in the same allocation. Those made
 * here keep arena offset 0 and belong to no tree, even when copied from a record that has an
 * arena, so each is freed by itself.
 */
#include "pagefile/storedrecord.h"

#include <cstring>
#include <new>

#include "pagefile/corruption.h"
#include "pagefile/recordarena.h"

namespace vlr::pagefile {

namespace {

StoredRecord* allocate(std::uint32_t key_length, std::uint32_t total_length) {
  void* memory = ::operator new(sizeof(StoredRecord) + total_length);
  auto* record = new (memory) StoredRecord;
  // Neither cast loses bits: new_record lets at most 15093 through, and the copies pass lengths
  // read from 16-bit fields.
  record->total_length = static_cast<std::uint16_t>(total_length);
  record->key_length = static_cast<std::uint16_t>(key_length);
  return record;
}

}  // namespace

StoredRecord* new_record(std::uint32_t key_length, std::uint32_t data_length) {
  // Both parts are checked alone first so that their sum cannot wrap.
  if (key_length > kMaxRecordLength || data_length > kMaxRecordLength ||
      key_length + data_length > kMaxRecordLength) {
    raise_corruption(Corruption::kRecordTooLong);
  }
  return allocate(key_length, key_length + data_length);
}

void free_record(StoredRecord* record) {
  if (record == nullptr) return;
  // The arena is looked up before the destructor runs, while the record may still be read.
  RecordArena* arena = arena_of(*record);
  record->~StoredRecord();
  if (arena == nullptr) {
    ::operator delete(record);
  } else {
    arena->release_one();
  }
}

StoredRecord* key_copy(const StoredRecord& record) {
  StoredRecord* copy = allocate(record.key_length, record.key_length);
  std::memcpy(copy->bytes(), record.bytes(), record.key_length);
  return copy;
}

StoredRecord* record_copy(const StoredRecord& record) {
  StoredRecord* copy = allocate(record.key_length, record.total_length);
  std::memcpy(copy->bytes(), record.bytes(), record.total_length);
  return copy;
}

}  // namespace vlr::pagefile
