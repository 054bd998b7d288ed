// The driver's one road back up into the program that runs it.
//
// The driver is called by the program's statements, and a few of its
// operations must run statements of that program in turn: the
// resynchronisation before a read resets and re-reads the file as the
// program would (entry/positions.cpp), restoring a saved file state replays
// the statements that made it (entry/savedstate.cpp), and the logout
// property joins, leaves or asks the program's logout (props/fileproperties.cpp).
// The program side sits above the driver, so the driver may not include it;
// instead the program installs this hook before its first statement runs,
// and every upward call of the driver goes through it, here and nowhere
// else. Until a program installs it, each call is a host runtime error.
#pragma once

#include <cstdint>
#include <vector>

#include "host/driverblocks.h"
#include "host/operations.h"

namespace host {

struct ProgramHook {
  // Runs the operation on the file as the program's statement: a clear
  // error state, then the driver's entry with the words given. Answers the
  // entry's result; what the driver reports stays in the error state.
  std::intptr_t (*run_statement)(Op operation, HostFCB* file, std::vector<std::intptr_t> words);
  // The same for a key operation, on the file the key belongs to, with the
  // key's block as the first word.
  std::intptr_t (*run_key_statement)(Op operation, HostKCB* key, std::vector<std::intptr_t> words);
  // The program's logout (program/logout.h): the file joins (0 or the error
  // of the driver's logout_add), leaves (0, or 33 when it is not in), or
  // asks the number of the running logout it is in (0 for none).
  int (*join_logout)(HostFCB* file);
  int (*leave_logout)(HostFCB* file);
  int (*logout_number)(HostFCB* file);
};

// Installed by the program side; a later installation replaces the earlier.
void install_program_hook(const ProgramHook& hook);
const ProgramHook& program_hook();

}  // namespace host
