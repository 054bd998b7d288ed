// The record-access operations as the entry dispatches them: orders, reads,
// writes, holds and locks, counts and positions, streaming and flushing,
// the transaction group, BLOB slices and clearing the record.
#pragma once

#include <span>

#include "tables/call.h"

namespace vlr::tables {

std::span<const HandlerEntry> access_handlers();

}  // namespace vlr::tables
