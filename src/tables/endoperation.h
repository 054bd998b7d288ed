// The step after every operation on an open table: commit the data file and
// end its update, unless commits are being deferred while the host streams
// records in (until the file holds too many changed pages or too many
// operations wait; pagefile/cachesettings.h) or an event-driven build runs,
// and unless a read inside a read run keeps its access (tables/readrun.h).
// After record reads and writes the BLOBs' touched marks are cleared.
#pragma once

#include <cstdint>

#include "host/driverblocks.h"
#include "host/hosterror.h"

namespace vlr::tables {

class Table;

// Streaming defers commits only below both limits: the changed pages the
// file's settings allow (CacheSettings::stream_pages) and this many
// operations.
constexpr std::uint32_t kDeferOperationsBelow = 5000;

// Answers the commit's error (kNone when deferred).
[[nodiscard]] host::HostError end_table_operation(Table& table);
// The same for the driver state of a call: nothing to do unless its table is open.
[[nodiscard]] host::HostError end_operation(host::OpenTable* block);

// The commit and end of update without deferral, for flush.
[[nodiscard]] host::HostError flush_table(Table& table);

}  // namespace vlr::tables
