// The characters behind the bytes of the ANSI code page (Windows-1252), for
// code that shows the driver's text outside it.
#pragma once

namespace platform {

// The Unicode character of a Windows-1252 byte. The five bytes the page
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the control
// characters of the same number, as Windows maps them, so every byte has a
// character and no two bytes share one.
char32_t ansi_character(unsigned char byte);

}  // namespace platform
