// A table's life: binding an OpenTable to one table of a data file (its
// Table) and releasing it, and the operations on whole tables: create,
// copy, rename, empty and remove.
#pragma once

#include "host/driverblocks.h"
#include "host/hosterror.h"

namespace vlr::tables {

// The host's access code bits the lifecycle looks at.
constexpr unsigned kAccessMask = 0x03;
constexpr unsigned kAccessWriteOnly = 0x01;
constexpr unsigned kAccessCreate = 0x100;
// Create; the source of a copy, rename or removal; a copy's target file.
constexpr unsigned kCreateAccess = 0x142;
constexpr unsigned kSourceAccess = 0x42;

// Binds the table, creating it when the access code has 0x100. take_out
// deletes the table's name and collation records once they are read. The
// file is left in the operation's access; the caller closes on error.
[[nodiscard]] host::HostError open_table(host::OpenTable* table, unsigned access_code, bool take_out);

bool is_open(const host::OpenTable* table);

// The open operation: write-only access is refused (5); any error closes
// the table again.
[[nodiscard]] host::HostError open_operation(host::OpenTable* table, unsigned access_code);
[[nodiscard]] host::HostError create_table(host::OpenTable* table);
// kNone the second time. Commits the file unless a corruption was caught on
// the table, in which case it releases the file's locks and commits nothing.
host::HostError close_table(host::OpenTable* table);
// Releases a table that is still open when its driver state goes: its
// changes are abandoned and its locks released, nothing is committed.
void discard_table(host::OpenTable* table);
[[nodiscard]] host::HostError copy_table(host::OpenTable* table, const char* target);
[[nodiscard]] host::HostError rename_table(host::OpenTable* table, const char* target);
[[nodiscard]] host::HostError empty_table(host::OpenTable* table);
// Removing a file's last table deletes the file.
[[nodiscard]] host::HostError remove_table(host::OpenTable* table);

}  // namespace vlr::tables
