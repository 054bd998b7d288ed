// The positions the entry keeps across calls: the resynchronisation to a
// pending reposition before a read, and the copy of the position reached
// after next and previous.
#pragma once

#include <string_view>

#include "tables/call.h"

namespace vlr {

// For next, previous and skip with a pending reposition: re-establish the
// position through the host's statements, which re-enter the entry.
void resynchronise(Call& call);

// Keeps the position of the record reached (as position_in_key or position would give
// it) in the order position text.
void keep_order_position(Call& call);

// Keeps a copy of position in one of the table's owned position texts (the
// text and its length); its buffer is made again when the length differs.
// Without memory the text stays as it was.
void keep_position(OpenTable* table, char* OpenTable::*text, std::int32_t OpenTable::*length,
                   std::string_view position);

}  // namespace vlr
