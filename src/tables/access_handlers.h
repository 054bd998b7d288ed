// The record-access operations as the entry dispatches them: orders, reads,
// writes, holds and locks, counts and positions, streaming and flushing,
// the transaction group, BLOB slices, and the end-of-operation step.
#pragma once

#include "entry/dispatch.h"
#include "entry/hooks.h"

namespace vlr {

// Installs the handlers through set (the dispatch's set_handler), the
// end-of-operation hook, and a close hook and open handlers that drop the
// access state before the table's own.
void register_access_handlers(Handler (*set)(int operation, Handler handler), Hooks& hooks);

}  // namespace vlr
