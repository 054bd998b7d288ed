// The handlers the entry itself owns: those that work on the driver state
// and the host's blocks only.
#pragma once

#include <span>
#include <string_view>

#include "tables/call.h"

namespace vlr::entry {

// The driver string that answers the registration record.
constexpr std::string_view kRegister = "REGISTER";

// close, name, no_op, send ("REGISTER", and the driver strings of
// tables/driverstrings.h), current_key_number, entry_address and detach.
std::span<const tables::HandlerEntry> entry_handlers();

// After a successful close or detach: the host is told the driver serves the
// file with no access.
void tell_host_closed(tables::Call& call);

}  // namespace vlr::entry
