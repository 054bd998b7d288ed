// Global memory handles that arrive as numbers. A program may hand the
// driver a handle written in a text; the number is only ever looked up
// among the blocks this process has allocated and not freed, never read
// through as an address.
#pragma once

#include <cstdint>

#include "platform/win32.h"

namespace platform {

// The live block whose handle is number, or nullptr for a number that names
// no block (never allocated, or freed already).
HGLOBAL live_global_block(std::uintptr_t number);

}  // namespace platform
