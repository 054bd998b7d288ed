// The record tree as the RecordStore the group commit writes its commit
// records and transaction ids through.
#pragma once

#include "pagefile/tcfrecords.h"

namespace vlr::tree {

pagefile::RecordStore& tree_record_store();

}  // namespace vlr::tree
