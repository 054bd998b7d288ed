// The host's generic file statements. Each runs one operation of the loaded
// driver through its entry, the way a program statement would, so the driver
// is re-entered through them. A statement starts with a clear error state;
// what the driver reports stays in it. Statements that take a text take it
// from the string stack, where the caller pushed it.
#pragma once

#include <cstdint>
#include <vector>

#include "host/driverblocks.h"
#include "host/operations.h"

namespace host {

// The driver whose entry the statements call (from its registration record).
void load_driver(const vlr::DriverRegistration* registration);
vlr::DriverEntry driver();

// Runs one operation with the argument words given; answers the entry's result.
std::intptr_t run_operation(Op operation, HostFCB* file, std::vector<std::intptr_t> words);

}  // namespace host

void Hst$FILE_OPEN(HostFCB* file, int access);
void Hst$FILE_CLOSE(HostFCB* file);
void Hst$FILE_NEXT(HostFCB* file);
void Hst$FILE_PREV(HostFCB* file);
void Hst$FILE_RESETf(HostFCB* file);  // the position text is on the string stack
void Hst$FILE_RESETk(HostKCB* key);   // the position text is on the string stack
void Hst$FILE_POSITIONf(HostFCB* file);  // pushes the position text
void Hst$FILE_POSITIONk(HostKCB* key);   // pushes the position text
