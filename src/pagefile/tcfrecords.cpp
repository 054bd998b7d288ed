/*
 * Finds records by key in a page file and builds the commit protocol's reads and writes on that.
 * find_record walks from the current root page down to level 0, and read_commit_record and
 * tcf_holds both go through it. Changes go through the caller's RecordStore instead, while
 * transaction_key fixes the byte order that commit data and TCF keys share.
 */
#include "pagefile/tcfrecords.h"

#include <cstring>
#include <vector>

#include "pagefile/descent.h"
#include "pagefile/pagefile.h"
#include "pagefile/pagerecords.h"
#include "pagefile/storedrecord.h"

namespace vlr::pagefile {
namespace {

// A key-only probe record that frees itself.
class Probe {
 public:
  Probe(const std::uint8_t* key, std::uint32_t key_length) : record_(new_record(key_length, 0)) {
    std::memcpy(record_->bytes(), key, key_length);
  }
  ~Probe() { free_record(record_); }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;
  const StoredRecord& operator*() const { return *record_; }

 private:
  StoredRecord* record_;
};

}  // namespace

const StoredRecord* find_record(PageFile& file, const std::uint8_t* key, std::uint32_t key_length) {
  const CorruptionWatch watch(file);
  Probe probe(key, key_length);
  // A file that was never used holds nothing but the minimum record.
  if (file.header().change_counter() == 0) return nullptr;
  CachedPage* page = file.current_root_page();
  Descent way(*page);
  for (;;) {
    // On upper levels the floor record only picks the page to step to; a match is decided at level
    // 0, where the floor must equal the probe.
    StoredRecord* floor = floor_record(page->records, *probe);
    if (floor == nullptr) return nullptr;
    if (page->level == 0) return compare_records(*floor, *probe) == 0 ? floor : nullptr;
    page = way.step(file, floor);
  }
}

void transaction_key(std::uint32_t id, std::uint8_t key[kTransactionIdBytes]) {
  // Lowest byte first: id 0x01020304 gives 04 03 02 01.
  for (std::uint32_t i = 0; i < kTransactionIdBytes; ++i) key[i] = static_cast<std::uint8_t>(id >> (8 * i));
}

bool read_commit_record(PageFile& file, CommitRecord& record) {
  const std::uint8_t key = kCommitRecordKey;
  const StoredRecord* found = find_record(file, &key, 1);
  // record is left untouched when the file has no commit record.
  if (found == nullptr) return false;
  const std::uint8_t* data = found->data();
  const std::uint32_t length = found->data_length();
  record.id = 0;
  // Data shorter than four bytes leaves the missing high bytes of the id zero.
  for (std::uint32_t i = 0; i < kTransactionIdBytes && i < length; ++i) {
    record.id |= static_cast<std::uint32_t>(data[i]) << (8 * i);
  }
  record.tcf_name.clear();
  // The name ends at the first zero byte or at the end of the data, so the terminator is not
  // required.
  for (std::uint32_t i = kTransactionIdBytes; i < length && data[i] != 0; ++i) {
    record.tcf_name += static_cast<char>(data[i]);
  }
  return true;
}

void write_commit_record(PageFile& file, RecordStore& store, const CommitRecord& record) {
  const std::uint8_t key = kCommitRecordKey;
  // insert demands that no record of this key exists, so the old one goes first; erase accepts
  // that there is none.
  store.erase(file, &key, 1);
  std::vector<std::uint8_t> data(kTransactionIdBytes);
  transaction_key(record.id, data.data());
  data.insert(data.end(), record.tcf_name.begin(), record.tcf_name.end());
  data.push_back(0);
  store.insert(file, &key, 1, data.data(), static_cast<std::uint32_t>(data.size()));
}

bool tcf_holds(PageFile& tcf, std::uint32_t id) {
  std::uint8_t key[kTransactionIdBytes];
  transaction_key(id, key);
  return find_record(tcf, key, kTransactionIdBytes) != nullptr;
}

}  // namespace vlr::pagefile
