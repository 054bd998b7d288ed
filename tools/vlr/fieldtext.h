// One value of a record as text, and text back into a record, in the
// library's one text form of every value (api/valuetext.h), by the
// column's type; and the base64 of binary memos and BLOBs. Text here is in
// the table's characters; characters.h converts it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "api/valuetext.h"
#include "tableshape.h"

namespace vlrtool {

using FieldValue = vlr::api::ValueText;

FieldValue field_value(const FieldColumn& column, std::size_t value, const std::uint8_t* record);

// Writes text as value `value` of the column; answers what is wrong with it
// ("out of range: a whole number from -32768 to 32767 is needed for a
// SHORT"), or an empty text.
std::string put_field_value(const FieldColumn& column, std::size_t value, std::string_view text,
                            std::uint8_t* record);

// The host type's name as the schema shows it: "SHORT", "DECIMAL", "STRING".
std::string type_name(std::uint8_t type);

std::string base64_encode(std::string_view bytes);
bool base64_decode(std::string_view text, std::string& bytes);

}  // namespace vlrtool
