// The record buffer and memos of a table opened through the driver, as the
// record commands read and fill them: a memo's content, and a clear record
// to fill for an add.
#pragma once

#include <string>
#include <string_view>

#include "drivertable.h"

namespace vlrtool {

// Memo m of the record last read: a text memo's characters up to its last
// one that is not a space (the driver stores no more), a binary memo's
// bytes likewise, a BLOB's bytes.
std::string memo_content(DriverTable& table, int m);

// Gives memo m the content; answers why it cannot hold it, or an empty text.
std::string set_memo_content(DriverTable& table, int m, std::string_view bytes);

// A record to fill: every byte 0 but text fields, which are spaces; every
// memo empty.
void clear_current(DriverTable& table);

}  // namespace vlrtool
