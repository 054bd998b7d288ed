// The operations that bind, release and manage whole tables, as the entry
// dispatches them: open, create, copy, rename, empty and remove; and the
// close the entry runs for close and detach.
#pragma once

#include <span>

#include "tables/call.h"

namespace vlr::tables {

std::span<const HandlerEntry> table_handlers();

// What a successful open leaves: the access code and its state bits in the
// head, and the host told the access the driver serves the file with.
void keep_open_access(Call& call, std::int32_t access);

// Closes the table of the driver state (nothing without one).
[[nodiscard]] HostError close_for_entry(host::OpenTable* table);
// Releases a table still open when its driver state goes, committing
// nothing: its close was skipped (a corruption was caught on it).
void discard_for_entry(host::OpenTable* table);

}  // namespace vlr::tables
