// Writing records of an open table: add (with its keys, or with every key
// left to a later build), rewrite of the current record with the watch
// check, and delete. Each takes the record's numbered lock for the length
// of the change unless the record is already held, and answers 0 or a host
// error number.
#pragma once

#include <cstdint>

#include "host/driverblocks.h"

namespace vlr {

constexpr int kAccessDenied = 5;
constexpr int kChangedByOther = 89;

int add_record(OpenTable* table);
// Adds without maintaining keys: every key is marked as needing a build
// from this record on.
int append_record(OpenTable* table);
int put_record(OpenTable* table);
int put_by_number(OpenTable* table, std::uint32_t number);
int delete_record(OpenTable* table);

}  // namespace vlr
