// The host's scanner of a file's driver options, the text the driver keeps
// a copy of in its Drv_FCB. Options are written "/NAME" or "/NAME=value",
// one after another; the text before the first "/" counts as an option too,
// and spaces around each option are dropped: "/FULLBUILD=on /ALLOWDETAILS"
// holds "FULLBUILD=on" and "ALLOWDETAILS".
#pragma once

#include <cstdint>

#include "host/driverblocks.h"

// Gives the next option of the file's driver options in buffer, cut to fit
// and zero-terminated. The caller starts a walk with *length holding the
// buffer's size and passes the word back unchanged on every later call;
// the scanner keeps its place in the word (the next option's offset in the
// high 16 bits, the size in the low 16) and sets it to 0 when no option is
// left. Options beyond the first 65535 bytes of the text are not reached.
void _drv_NextDrvStr(Drv_FCB* table, char* buffer, std::int32_t* length);
