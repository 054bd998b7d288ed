// The step after every operation on an open table: commit the data file and
// end its update, unless commits are being deferred while the host streams
// records in (until the file holds too many changed pages or too many
// operations wait) or an event-driven build runs. After record reads and
// writes the BLOBs' touched marks are cleared.
#pragma once

#include <cstdint>

#include "host/driverblocks.h"

namespace vlr {

// Streaming defers commits only below both limits.
constexpr std::uint32_t kDeferPagesBelow = 40;
constexpr std::uint32_t kDeferOperationsBelow = 5000;

// Answers the commit's error (0 when deferred).
int end_table_operation(OpenTable* table);

// The commit and end of update without deferral, for flush.
int flush_table(OpenTable* table);

}  // namespace vlr
