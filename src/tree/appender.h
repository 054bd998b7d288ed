// Appending in key order. A writer that hands over records in ascending key
// order (an index build) mostly puts each one right after the record it
// wrote before, in the same leaf; such a record needs no search and no key
// comparison on its way into the page. The page ends exactly as an ordinary
// insert would leave it: the same in-page tree, the same size, and the same
// split at the same moment.
#pragma once

#include "pagefile/cache.h"
#include "pagefile/pagefile.h"
#include "pagefile/storedrecord.h"

namespace vlr::tree {

// Takes ownership of record and puts it into page, a leaf of the file's
// tree, right after `after`, a record of that page: the caller knows that
// record's key follows after's and that no record of the tree lies between
// the two. Splits the page if it grows too large and answers whether it
// did. Needs update mode (else corruption 1194).
[[nodiscard]] bool insert_after(pagefile::PageFile& file, pagefile::CachedPage& page, const pagefile::StoredRecord& after, pagefile::StoredRecord* record);

}  // namespace vlr::tree
