// The character set of text fields on their way to and from the file. A
// table with the OEM option stores its text fields in the OEM character set
// (code page 437) while the host works in ANSI (Windows-1252); the record
// buffer is converted in place. Only fields that overlay no other field are
// converted, so no byte is converted twice.
#pragma once

#include <cstdint>

#include "host/driverblocks.h"

namespace vlr::tables {

// Converts every text field of the record (record_length bytes, laid out by
// the table's field descriptors) in place: type 18 over its total size,
// type 19 up to its first zero byte (at most its total size), type 20 the
// characters after its length byte (at most its total size less one).
void to_oem(const host::OpenTable& table, std::uint8_t* record);
void from_oem(const host::OpenTable& table, std::uint8_t* record);

}  // namespace vlr::tables
