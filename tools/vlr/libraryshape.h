// The shape of a table opened through the library (tableshape.h), made from
// the layout, memos and keys the library gives; kept apart from
// tableshape.h, whose users also see the driver's own table type.
#pragma once

#include "tableshape.h"
#include "vellanor/table.h"

namespace vlrtool {

TableShape shape_of(const vlr::Table& table);

}  // namespace vlrtool
