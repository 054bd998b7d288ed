// Where the lifecycle stores, checks and reads a table's definition. The
// definition records themselves belong to the definition walk; this is the
// one place the lifecycle reaches it through, so that the table code builds
// and runs before that walk is linked in (install_definition_store).
#pragma once

#include "host/driverblocks.h"

namespace vlr {

// Check results: 0 and 1 match (1: only names differ), 2 is a mismatch.
constexpr int kDefinitionMismatch = 2;

struct DefinitionStore {
  void (*write)(OpenTable* table);
  int (*check)(OpenTable* table);  // 0, 1 or kDefinitionMismatch
  int (*read)(OpenTable* table);   // 0 or kDefinitionMismatch
};

// Until the definition walk is installed, the fallback keeps the record
// length and the three counts in one definition piece.
DefinitionStore& definition_store();

}  // namespace vlr
