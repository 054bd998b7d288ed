// The handlers the entry itself owns: those that work on the driver state
// and the host's blocks only.
#pragma once

#include <span>

#include "tables/call.h"

namespace vlr {

// close, name, no_op, send ("REGISTER", and the driver strings of
// tables/driverstrings.h), current_key_number, entry_address and detach.
std::span<const HandlerEntry> entry_handlers();

}  // namespace vlr
