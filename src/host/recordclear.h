// The host's CLEAR statement on a record and on a memo buffer: filling
// every field with its blank value (v = 0: text spaces, everything else
// zero), its highest (v > 0: every byte 0xFF) or its lowest (v < 0: every
// byte 0).
#pragma once

#include <cstdint>

class class_descriptor;

// Clears every field of the layout in record, element by element.
void Hst$CLEAR(std::uint8_t* record, const class_descriptor* layout, std::int32_t v);

// Stores source (nullptr: none) into destination of size bytes, padded with
// spaces; without a source the whole buffer is filled: fill 0 spaces, -1
// zero bytes, above 0 bytes 0xFF, any other value zero bytes.
void Hst$storestr(char* destination, std::int32_t size, const char* source, std::int32_t fill);
