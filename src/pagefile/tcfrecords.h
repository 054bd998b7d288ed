// The records the multi-file commit keeps. Each member of a group commit
// holds one commit record (key: the single byte 255) naming its transaction
// and the TCF that decides it; each TCF holds, for every transaction whose
// commit point has not passed, a record keyed by the transaction's id.
//
// Looking records up needs only the pages, so it is done here; inserting and
// deleting belong to the record tree above this layer, which provides them
// as a RecordStore.
#pragma once

#include <cstdint>
#include <string>

namespace vlr::pagefile {

class PageFile;
struct StoredRecord;

// The commit record: key = this single byte; data = the 4-byte id,
// little-endian, then the TCF name, zero-terminated.
constexpr std::uint8_t kCommitRecordKey = 255;
constexpr std::uint32_t kTransactionIdBytes = 4;

struct CommitRecord {
  std::uint32_t id = 0;
  std::string tcf_name;
};

// What the commit needs to change records; provided by the record tree.
class RecordStore {
 public:
  virtual ~RecordStore() = default;
  // Inserts a record of these key and data bytes; the file is updating and
  // holds no record of that key.
  virtual void insert(PageFile& file, const std::uint8_t* key, std::uint32_t key_length,
                      const std::uint8_t* data, std::uint32_t data_length) = 0;
  // Deletes the record of exactly this key, if there is one.
  virtual void erase(PageFile& file, const std::uint8_t* key, std::uint32_t key_length) = 0;
};

// The record whose key equals key, read through the cache (and through the
// journal redirections while they exist), or nullptr. The file's header must
// be current (begin_access, sharing.h). The record stays the tree's.
[[nodiscard]] const StoredRecord* find_record(PageFile& file, const std::uint8_t* key,
                                              std::uint32_t key_length);

// The 4 key bytes of a transaction id: the number as it lies in memory on
// this little-endian format.
void transaction_key(std::uint32_t id, std::uint8_t key[kTransactionIdBytes]);

[[nodiscard]] bool read_commit_record(PageFile& file, CommitRecord& record);
void write_commit_record(PageFile& file, RecordStore& store, const CommitRecord& record);

// Whether the TCF still holds the transaction, i.e. its commit point has
// not passed. The TCF's header must be current.
[[nodiscard]] bool tcf_holds(PageFile& tcf, std::uint32_t id);

}  // namespace vlr::pagefile
