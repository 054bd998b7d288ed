// The positions the entry keeps across calls: the resynchronisation to a
// pending reposition before a read, and the copy of the position reached
// after next and previous.
#pragma once

#include "tables/call.h"

namespace vlr {

// For next, previous and skip with a pending reposition: re-establish the
// position through the host's statements, which re-enter the entry.
void resynchronise(Call& call);

// Keeps the position of the record reached (as position_in_key or position would give
// it) in the order position text.
void keep_order_position(Call& call);

}  // namespace vlr
