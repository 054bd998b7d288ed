// The host's byte-level access to a BLOB of the current record: reading a
// slice onto the host's string stack, writing one from it, and its size. A
// BLOB is named by its position among the table's memos, counting from 1;
// offsets count from 0.
#pragma once

#include <cstdint>

#include "host/driverblocks.h"
#include "host/hosterror.h"

namespace vlr::tables {

class Table;
struct MemoState;

// The state of BLOB number blob (from 1) of an open table; nullptr when the
// number names no BLOB.
MemoState* find_blob(Table& table, int blob);

// A number that names no BLOB is kNotSupported.
[[nodiscard]] host::HostError blob_get_slice(Table& table, int blob, std::int64_t first, std::int64_t last);
[[nodiscard]] host::HostError blob_put_slice(Table& table, int blob, std::int64_t first, std::int64_t last);
[[nodiscard]] host::HostError blob_size(Table& table, int blob, std::uint32_t& size);

}  // namespace vlr::tables
