// The driver as the host sees it: the registration record, the one entry
// every operation goes through, and the library's start and end.
#pragma once

#include <cstdint>

#include "host/blocks.h"
#include "host/driverblocks.h"

// The registration record. Written at run time only at its remote-in-use flag.
extern host::DriverRegistration VLR_DrvReg;

// Runs one operation on a declared file. `args` points to the operation's
// pointer-sized argument words (the HostKCB address first for key
// operations); the operation's strings are on the host's string stack, string
// 1 on top. Answers the operation's value; errors go to the host's error state.
extern "C" std::intptr_t VELLANOR(std::int32_t operation, HostFCB* file, std::intptr_t* args);

namespace vlr::entry {

// What a loader does on process attach and detach: run the library's start
// routines through the host (__sysinit), and its end routines (__systerm).
void vlr_library_start();
void vlr_library_end();

// The list at the registration record's operation address: a count byte and
// the supported operation codes, then a count byte and the data type codes.
const std::uint8_t* supported_operations();
const std::uint8_t* supported_types();

}  // namespace vlr::entry
