// Which handler each operation code reaches. The table starts with the
// entry's own handlers; every other code answers 80 until the part that
// handles it plugs its handler in.
#pragma once

#include "entry/call.h"

namespace vlr {

// A handler answers a host error number (0 for success, -1 when it already
// set the host's error itself); its value and text go into the Call.
using Handler = int (*)(Call& call);

constexpr int kNotSupported = 80;

Handler find_handler(int operation);
// Installs a handler for an operation code; answers the one it replaces.
Handler set_handler(int operation, Handler handler);

// The shape of the arguments of an operation.
int string_argument_count(int operation);
bool is_key_operation(int operation);
bool gives_text_result(int operation);

}  // namespace vlr
