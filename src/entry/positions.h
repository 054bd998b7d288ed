// The positions the entry keeps across calls: the resynchronisation to a
// pending reposition before a read, and the copy of the position reached
// after next and previous.
#pragma once

#include <string_view>

#include "tables/call.h"

namespace vlr::entry {

// For next, previous and skip with a pending reposition: re-establish the
// position through the program's statements (host::ProgramHook), which
// re-enter the entry.
void resynchronise(tables::Call& call);

// Keeps the position of the record reached (as position_in_key or position would give
// it) in the order position text.
void keep_order_position(tables::Call& call);

// A zero-terminated copy of position to keep in one of the table's owned
// position texts, which holds `kept` of `kept_length` bytes now: kept itself
// when the length is the same, else a new buffer (kept is then freed).
// nullptr when memory runs out; kept then stays as it was.
char* kept_position(char* kept, std::int32_t kept_length, std::string_view position);

}  // namespace vlr::entry
