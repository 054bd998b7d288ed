// The limits of what the driver serves: checked when a declaration attaches,
// when a stored definition is read and when the library lays out a schema.
#pragma once

#include <cstdint>

namespace host::driver_limit {

// The longest record a table declares.
constexpr std::int32_t kLargestRecord = 15000;
// The most keys of one table.
constexpr std::int32_t kMostKeys = 240;
// The largest declared size of a text memo.
constexpr std::int32_t kLargestMemo = 64000;
// The most memos and BLOBs of one table: a declaration counts them in one
// byte (a memo piece's key numbers them from 0 in one byte too).
constexpr std::int32_t kMostMemos = 255;

}  // namespace host::driver_limit
