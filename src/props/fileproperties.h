// The properties of a whole file: its options and texts, counts of its
// fields, keys and memos, the state of its builds and its logout, the data
// file's length, and facts of the driver from its registration record.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/driverblocks.h"
#include "host/hosterror.h"

namespace vlr::props {

// The answer, or nullopt for a number that is no file property. index is
// the operation or data type code of 29512 and 29513.
std::optional<std::string> read_file_property(host::OpenTable& table, int number, std::int32_t index);

// Unknown numbers do nothing. The logout (29441) is kNoDriverState while the
// table is not open, else the host's answer. The remote service (29510) is
// set by the entry, which switches the file.
[[nodiscard]] host::HostError set_file_property(host::OpenTable& table, int number, std::string_view value);

}  // namespace vlr::props
