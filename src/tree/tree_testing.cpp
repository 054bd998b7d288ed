/*
 * Builds detached records from strings, and turns records, trees and raised corruption back into
 * plain values that a test can compare. make_record returns a raw pointer, while make_probe hands
 * such a record to an OwnedRecord.
 */
#include "tree/tree_testing.h"

#include <cstring>

#include "pagefile/corruption.h"
#include "pagefile/pagerecords.h"
#include "platform/falsewarnings.h"

namespace vlr::tree::testing {

pagefile::StoredRecord* make_record(std::string_view key, std::string_view data) {
  pagefile::StoredRecord* record = pagefile::new_record(static_cast<std::uint32_t>(key.size()),
                                    static_cast<std::uint32_t>(data.size()));
  // An empty view may carry a null pointer, which memcpy must not be given even for zero bytes.
  if (!key.empty()) std::memcpy(record->bytes(), key.data(), key.size());
  if (!data.empty()) std::memcpy(record->data(), data.data(), data.size());
  return record;
}

OwnedRecord make_probe(std::string_view key) { return OwnedRecord(make_record(key)); }

std::string key_of(const pagefile::StoredRecord& record) {
  return std::string(reinterpret_cast<const char*>(record.bytes()), record.key_length);
}

std::string data_of(const pagefile::StoredRecord& record) {
  return std::string(reinterpret_cast<const char*>(record.data()), record.data_length());
}

// Only DataCorruption is caught; another exception from fn passes on to the caller.
int corruption_number(const std::function<void()>& fn) {
  pagefile::install_corruption_reporter(&pagefile::thread_file_error_reporter());
  try {
    fn();
  } catch (const pagefile::DataCorruption& corruption) {
    return corruption.number();
  }
  return 0;
}

VLR_BEGIN_GCC_STRING_RESTRICT
std::string shape(const pagefile::StoredRecord* root) {
  // An empty subtree adds nothing, so a single record a gives "(a)".
  if (pagefile::is_empty_tree(root)) return "";
  return "(" + shape(root->left) + key_of(*root) + shape(root->right) + ")";
}
VLR_END_GCC_STRING_RESTRICT

}  // namespace vlr::tree::testing
