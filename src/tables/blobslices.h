// The host's byte-level access to a BLOB of the current record: reading a
// slice onto the host's string stack, writing one from it, and its size. A
// BLOB is named by its position among the table's memos, counting from 1;
// offsets count from 0.
#pragma once

#include <cstdint>

#include "host/driverblocks.h"

namespace vlr {

// Each answers 0 or a host error number; a number that names no BLOB is 80.
int blob_get_slice(OpenTable* table, int blob, std::int64_t first, std::int64_t last);
int blob_put_slice(OpenTable* table, int blob, std::int64_t first, std::int64_t last);
int blob_size(OpenTable* table, int blob, std::uint32_t& size);

}  // namespace vlr
