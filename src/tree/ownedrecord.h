// A stored record owned by a scope: freed when it goes out of scope unless
// released to a new owner (a page's tree, a cursor).
#pragma once

#include <memory>

#include "pagefile/storedrecord.h"

namespace vlr::tree {

struct RecordDeleter {
  void operator()(pagefile::StoredRecord* record) const { pagefile::free_record(record); }
};
using OwnedRecord = std::unique_ptr<pagefile::StoredRecord, RecordDeleter>;

}  // namespace vlr::tree
