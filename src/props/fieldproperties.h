// The properties of one field of the record layout, and of one memo that
// is not a BLOB: their names, sizes and shapes as the declaration gave
// them, a field's name in the file, a memo's contents.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/driverblocks.h"

namespace vlr::props {

bool is_field_property(int number);
bool is_memo_property(int number);

// The answers; empty texts for a number the target has no answer for.
std::string read_field_property(const host::FieldDescriptor& field, int number);
std::string read_memo_property(const host::MemoDescriptor& memo, int number);

// 29462 gives the field another name in the file; 31935 and 31744 put a
// text into the memo buffer. Other numbers do nothing.
void set_field_property(host::FieldDescriptor& field, int number, std::string_view value);
void set_memo_property(host::MemoDescriptor& memo, int number, std::string_view value);

}  // namespace vlr::props
