// Where the lifecycle stores, checks and reads a table's definition: by
// default the definition walk over the table's REC_DEFINITION records in
// its data file. The store can be replaced (tests, tools).
#pragma once

#include "host/driverblocks.h"

namespace vlr {

// Check results: 0 and 1 match (1: only names differ), 2 is a mismatch.
constexpr int kDefinitionMismatch = 2;

struct DefinitionStore {
  void (*write)(OpenTable* table);
  int (*check)(OpenTable* table);  // 0, 1 or kDefinitionMismatch
  int (*read)(OpenTable* table);   // 0, kDefinitionMismatch or 8
};

DefinitionStore& definition_store();

}  // namespace vlr
