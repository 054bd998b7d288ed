// A stored record: a byte string whose leading key bytes alone order it.
// In memory it is also a node of its page's weight-balanced tree, so the node
// fields and the bytes share one allocation: the record's own, or the arena
// that holds every record of a page as it was loaded (recordarena.h).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "pagefile/pageref.h"

namespace vlr::pagefile {

struct StoredRecord {
  // Node of the page's in-memory tree (see tree/pagetree.h).
  StoredRecord* left = nullptr;
  StoredRecord* right = nullptr;
  StoredRecord* parent = nullptr;
  std::uint32_t count = 0;  // records in the subtree rooted here; 0 while in no tree
  PageRef child = 0;        // in an internal page: the page this record leads to

  std::uint16_t total_length = 0;  // key bytes plus data bytes
  std::uint16_t key_length = 0;
  // Bytes from the start of the arena holding the record; 0 when the record
  // has an allocation of its own.
  std::uint32_t arena_offset = 0;

  std::uint8_t* bytes() { return reinterpret_cast<std::uint8_t*>(this + 1); }
  const std::uint8_t* bytes() const { return reinterpret_cast<const std::uint8_t*>(this + 1); }
  std::uint8_t* data() { return bytes() + key_length; }
  const std::uint8_t* data() const { return bytes() + key_length; }
  std::uint16_t data_length() const { return total_length - key_length; }
};

// The longest record a page can hold.
constexpr std::uint32_t kMaxRecordLength = 15093;

// A record of key_length + data_length bytes, belonging to no tree; its bytes
// are the caller's to fill. A total above kMaxRecordLength is corruption 824.
[[nodiscard]] StoredRecord* new_record(std::uint32_t key_length, std::uint32_t data_length);
// Frees a record made by any of these functions or taken from an arena.
void free_record(StoredRecord* record);
// A record holding only the key bytes of record.
[[nodiscard]] StoredRecord* key_copy(const StoredRecord& record);
[[nodiscard]] StoredRecord* record_copy(const StoredRecord& record);
// Eight key bytes as a number whose order is their bytewise order, so that
// keys can be compared a word at a time.
inline std::uint64_t ordered_word(const std::uint8_t* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  return word;
}

// Four key bytes the same way.
inline std::uint32_t ordered_half_word(const std::uint8_t* bytes) {
  std::uint32_t word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap32(word);
  return word;
}

// Key bytes compared as unsigned bytes; on a common prefix the shorter key
// comes first. Data bytes never take part. Every search of a page compares
// keys of a few dozen bytes that mostly share their first words (one
// table's records, one key's entries), so the comparison is inline and goes
// a word at a time; it never reads past the shorter key.
[[nodiscard]] inline int compare_keys(const std::uint8_t* a, std::uint32_t a_length,
                                      const std::uint8_t* b, std::uint32_t b_length) {
  const std::uint32_t common = a_length < b_length ? a_length : b_length;
  std::uint32_t at = 0;
  for (; at + sizeof(std::uint64_t) <= common; at += sizeof(std::uint64_t)) {
    const std::uint64_t x = ordered_word(a + at);
    const std::uint64_t y = ordered_word(b + at);
    if (x != y) return x < y ? -1 : 1;
  }
  if (at + sizeof(std::uint32_t) <= common) {
    const std::uint32_t x = ordered_half_word(a + at);
    const std::uint32_t y = ordered_half_word(b + at);
    if (x != y) return x < y ? -1 : 1;
    at += sizeof(std::uint32_t);
  }
  for (; at < common; ++at) {
    if (a[at] != b[at]) return a[at] < b[at] ? -1 : 1;
  }
  if (a_length == b_length) return 0;
  return a_length < b_length ? -1 : 1;
}

[[nodiscard]] inline int compare_records(const StoredRecord& a, const StoredRecord& b) {
  return compare_keys(a.bytes(), a.key_length, b.bytes(), b.key_length);
}

}  // namespace vlr::pagefile
