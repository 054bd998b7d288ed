// Rebuilding keys from the table's data records: every key of a table that
// is not maintained on demand, or one key, optionally restricted by a
// filter. A table that is not open is opened for the build (read and
// write, others may only read) and closed again; an open table must have
// been opened for reading and writing. In event-driven mode the host hears
// of the end of the build through its completion event, whose answer may
// still turn a success into a stop.
#pragma once

#include "host/driverblocks.h"
#include "host/hosterror.h"

namespace vlr::index {

// Builds every key that is not maintained on demand, in declaration order,
// until the first error; with trim the data file is then cut at its
// logical end.
[[nodiscard]] host::HostError build_keys_of_table(host::OpenTable& block, bool trim);

// Builds one key of block with filter (or nullptr). pass (from 1) of total
// is its place in a larger build; pass 0 is a build of its own, which
// raises the completion event itself. A key without components is not built.
[[nodiscard]] host::HostError build_key_entries(host::OpenTable& block, host::KeyDescriptor& key,
                                                const char* filter, int pass, int total);

}  // namespace vlr::index
