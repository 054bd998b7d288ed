// The properties of a BLOB of the current record: its size (31929), its
// memory block as a global memory handle (31894), and whether a BLOB
// operation touched it since the last record read or write (31899).
// Setting a property marks the BLOB touched.
#pragma once

#include <string>
#include <string_view>

#include "host/hosterror.h"
#include "tables/opentable.h"

namespace vlr::props {

// The BLOB by its number from 1 among the table's memos; a number naming no
// BLOB is kNotSupported. The value is the number its decimal digits make,
// other characters skipped.
//
// 31929 resizes the BLOB, keeping its bytes up to the new size (new bytes
// are zero). 31894 replaces its bytes by a copy of the block whose handle
// the value is, or empties it for 0; a number that names no live block is
// refused with kAccessDenied and nothing changes. Other numbers do nothing.
[[nodiscard]] host::HostError set_blob_property(tables::Table& table, int blob, int number, std::string_view value);

// The answer in decimal: 31899 the touched mark, 31929 the size, 31894 the
// BLOB's own handle (0 without a block), any other number 0.
[[nodiscard]] host::HostError read_blob_property(tables::Table& table, int blob, int number, std::string& answer);

}  // namespace vlr::props
