/*
 * Adapts the record tree to the RecordStore interface, building a RecordTree on the given file for
 * each call. The store has no state of its own, so one static object serves all callers.
 */
#include "tree/treerecordstore.h"

#include <cstring>

#include "pagefile/storedrecord.h"
#include "tree/ownedrecord.h"
#include "tree/recordtree.h"

namespace vlr::tree {
namespace {

class TreeRecordStore final : public pagefile::RecordStore {
 public:
  void insert(pagefile::PageFile& file, const std::uint8_t* key, std::uint32_t key_length,
              const std::uint8_t* data, std::uint32_t data_length) override {
    pagefile::StoredRecord* record = pagefile::new_record(key_length, data_length);
    std::memcpy(record->bytes(), key, key_length);
    if (data_length != 0) std::memcpy(record->data(), data, data_length);
    RecordTree(file).insert(record);
  }

  void erase(pagefile::PageFile& file, const std::uint8_t* key, std::uint32_t key_length) override {
    // The probe carries only the key and is released on return, whereas insert passes its new
    // record to the tree and does not free it.
    OwnedRecord probe(pagefile::new_record(key_length, 0));
    std::memcpy(probe->bytes(), key, key_length);
    RecordTree tree(file);
    tree.delete_record(tree.find_exact(*probe));
  }
};

}  // namespace

pagefile::RecordStore& tree_record_store() {
  static TreeRecordStore store;
  return store;
}

}  // namespace vlr::tree
