// Salvage of a damaged data file: every stored record that can still be read
// from its leaf pages, found without trusting the tree over them. The file
// is only read.
//
// When the header is intact its regions say where pages lie, and every slot
// of every region is read as a page. When the header is gone (or names no
// regions that fit the file) every 256-byte unit after the header is tried
// as the start of a page: a block whose stored home offset is where it lies
// and whose stored length fits the file is decoded, and a page that decodes
// is skipped whole. Only leaf pages hold records; internal pages hold copies
// of keys and are passed over. A record key found on two pages (a page and a
// stale copy of it) is taken once, from the first page found.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vlr::tree {

struct SalvagedRecord {
  std::string key;
  std::string data;
};

struct Salvage {
  // Why nothing could be read at all (no such file, not readable); empty
  // otherwise.
  std::string error;
  bool header_intact = false;
  // The last number the header issued (0 when the header is gone): numbers
  // issued afterwards must lie above it and above every salvaged one.
  std::uint32_t last_number = 0;
  std::uint32_t leaf_pages = 0;
  std::uint32_t internal_pages = 0;
  // Slots of the regions (header intact) that did not hold a readable page,
  // and what was wrong with each, by file offset.
  std::map<std::uint64_t, std::string> unreadable_pages;
  std::uint32_t duplicate_keys = 0;
  // The records of the leaves, in key order, by key; the zero-length
  // minimum record is left out.
  std::map<std::string, std::string> records;
};

// Reads what can be read of the data file at path (an enciphered one with
// its owner password; nullptr or empty for none).
Salvage salvage_data_file(const char* path, const char* owner_password);

}  // namespace vlr::tree
