// The handlers the entry itself owns: those that work on the driver state
// and the host's blocks only.
#pragma once

#include "entry/call.h"

namespace vlr {

int handle_close(Call& call);               // 7
int handle_name(Call& call);                // 23
int handle_no_op(Call& call);               // 56
int handle_send(Call& call);                // 60: "REGISTER", else a driver string
int handle_current_key_number(Call& call);  // 73
int handle_entry_address(Call& call);       // 91
int handle_detach(Call& call);              // 104

}  // namespace vlr
