// Properties: numbered facts and settings of a file, its fields, memos,
// keys and BLOBs, read and set by a program through the property
// operations. Numbers arrive as decimal texts; answers are texts: numbers
// in decimal, true "1", false an empty text, names as they are.
//
// For the file properties an index names a field (n >= 1) or a memo that
// is not a BLOB (n < 0, -1 the last of them), and the field and memo
// properties answer for it; any other index, or a number that is not a
// field or memo property, reaches the file's own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/driverblocks.h"
#include "host/hosterror.h"

namespace vlr::props {

// The property's number from its decimal text.
int property_number(std::string_view text);

// The answer, or nullopt for a number no property has; a field or memo index
// that names none answers an empty text.
std::optional<std::string> read_property(host::OpenTable& table, int number, std::int32_t index);

// Sets the property; numbers no property has do nothing, without error.
[[nodiscard]] host::HostError set_property(host::OpenTable& table, int number, std::int32_t index,
                                           std::string_view value);

}  // namespace vlr::props
