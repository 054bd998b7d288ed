// The operations that bind, release and manage whole tables, as the entry
// dispatches them: open, create, copy, rename, empty and remove, and the
// close the entry runs for close and detach.
#pragma once

#include "entry/dispatch.h"
#include "entry/hooks.h"

namespace vlr {

// Installs the handlers through set (the dispatch's set_handler) and the
// close hook into hooks.
void register_table_handlers(Handler (*set)(int operation, Handler handler), Hooks& hooks);

int handle_open(Call& call);    // 25, 48
int handle_copy(Call& call);    // 9
int handle_create(Call& call);  // 10
int handle_empty(Call& call);   // 13
int handle_remove(Call& call);  // 37
int handle_rename(Call& call);  // 38

}  // namespace vlr
