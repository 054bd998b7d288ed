// A table's life: binding an OpenTable to one table of a data file and
// releasing it, and the operations on whole tables: create, copy, rename,
// empty and remove. Each answers 0 or a host error number.
#pragma once

#include "host/driverblocks.h"

namespace vlr {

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
int open_table(OpenTable* table, unsigned access_code, bool take_out);

// The open operation: write-only access is refused (5); any error closes
// the table again.
int open_operation(OpenTable* table, unsigned access_code);
int create_table(OpenTable* table);
// 0 the second time. Commits the file unless a corruption was caught on the
// table, in which case it releases the file's locks and commits nothing.
int close_table(OpenTable* table);
int copy_table(OpenTable* table, const char* target);
int rename_table(OpenTable* table, const char* target);
int empty_table(OpenTable* table);
// Removing a file's last table deletes the file.
int remove_table(OpenTable* table);

}  // namespace vlr
