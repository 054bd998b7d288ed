// The property operations as the entry dispatches them: set_property,
// file_property, blob_set_property, blob_property, set_key_property and
// key_property.
#pragma once

#include <span>

#include "tables/call.h"

namespace vlr::props {

std::span<const tables::HandlerEntry> property_handlers();

}  // namespace vlr::props
