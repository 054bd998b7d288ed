// The program's file statements. Each runs one operation of the driver
// through its entry, the way a program statement would; the driver runs
// some of them on itself as well, through the program hook
// (host/programhook.h), which these statements install before the first
// one runs. A statement starts with a clear error state; what the driver
// reports stays in it. Statements that take a text take it from the string
// stack, where the caller pushed it.
#pragma once

#include <cstdint>
#include <vector>

#include "host/driverblocks.h"
#include "host/operations.h"

namespace program {

// Runs one operation with the argument words given; answers the entry's result.
std::intptr_t run_operation(host::Op operation, HostFCB* file, std::vector<std::intptr_t> words);
// The same for a key operation, on the file the key belongs to: the key's
// block goes first in the words.
std::intptr_t run_on_key(host::Op operation, HostKCB* key, std::vector<std::intptr_t> words);

// For tests of the statements alone: they call entry instead of the
// driver's until it is given back (nullptr).
void stand_in_entry(host::DriverEntry entry);

}  // namespace program

// Each statement names the operation it runs; a key statement runs on the
// file its key belongs to, with the key as the first word.
void Hst$FILE_OPEN(HostFCB* file, int access);       // open
void Hst$FILE_CLOSE(HostFCB* file);                  // close
void Hst$FILE_STREAM(HostFCB* file);                 // stream
void Hst$FILE_LOCKf(HostFCB* file);                  // lock
void Hst$FILE_WATCH(HostFCB* file);                  // watch
void Hst$FILE_HOLDf(HostFCB* file);                  // hold, without a time limit
void Hst$FILE_HOLDfi(HostFCB* file, int seconds);    // hold_for
void Hst$FILE_NEXT(HostFCB* file);                   // next
void Hst$FILE_PREV(HostFCB* file);                   // previous
void Hst$FILE_REGETf(HostFCB* file);     // get_file_at_position; the position is on the string stack
void Hst$FILE_RESETf(HostFCB* file);     // reset_file_to_position; the position is on the string stack
void Hst$FILE_RESETk(HostKCB* key);      // reset_key_to_position; the position is on the string stack
void Hst$FILE_POSITIONf(HostFCB* file);  // position; pushes the position text
void Hst$FILE_POSITIONk(HostKCB* key);   // position_in_key; pushes the position text
void Hst$FILE_SETf(HostFCB* file);                              // set_file
void Hst$FILE_SETfk(HostFCB* file, HostKCB* key);               // set_file_by_key
void Hst$FILE_SETfl(HostFCB* file, std::int32_t number);        // set_file_at
void Hst$FILE_SETk(HostKCB* key);                               // set_key
// set_key_at_value: the order's key, and the key whose value the record
// buffer holds; the driver takes the value from the buffer, so only the
// first is passed on.
void Hst$FILE_SETkk(HostKCB* key, HostKCB* value_key);
void Hst$FILE_SETkl(HostKCB* key, std::int32_t number);         // set_key_at_number
void Hst$FILE_SETkkl(HostKCB* key, HostKCB* value_key, std::int32_t number);  // set_key_at_entry
