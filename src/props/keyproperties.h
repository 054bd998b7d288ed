// The properties of a key: its names and flags, its components, the value
// the record buffer gives it, and how a program's tools call it.
#pragma once

#include <optional>
#include <string>

#include "host/driverblocks.h"

namespace vlr::props {

// index names a component from 1 (29471, 29472) or a field from 1 (31851).
// nullopt for a number that is no key property.
std::optional<std::string> read_key_property(const host::OpenTable& table, const host::KeyDescriptor& key,
                                             int number, std::int32_t index);

}  // namespace vlr::props
