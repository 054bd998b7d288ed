// A field of a record buffer as text and back, by its host type: numbers in
// decimal, packed decimals with their point, text without its padding. Used
// by vlr dump and vlr import.
#pragma once

#include <cstdint>
#include <string>

#include "drivertable.h"

namespace vlrtool {

std::string field_to_text(const DriverField& field, const std::uint8_t* record);
// False when the text is not a value of the field's type or does not fit.
bool text_to_field(const DriverField& field, const std::string& text, std::uint8_t* record);

std::string base64_encode(const std::string& bytes);
bool base64_decode(const std::string& text, std::string& bytes);

}  // namespace vlrtool
