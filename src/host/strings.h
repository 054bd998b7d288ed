// The host's string stack: statements pass texts to the driver by pushing
// them, the driver pops them as address and length, and text results go back
// the same way. One stack per thread, as each host thread runs its own
// statements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A text as the host hands it over: an address and a length. A popped text is
// zero-terminated (the terminator is not counted) and belongs to the caller
// until Hst$freestr.
struct HostText {
  char* address;
  std::int32_t length;
};

// Lengths with a meaning of their own where a text is given as address and
// length (the file name of a declaration, for instance).
constexpr std::int32_t kTextZeroTerminated = -1;
constexpr std::int32_t kTextLengthPrefixed = -2;  // the first byte holds the length

// Pops the top text; an empty stack gives an empty text {nullptr, 0}.
HostText Hst$PopTemp();
void Hst$PushString(const char* address, std::int32_t length);
void Hst$PushCString(const char* text);
// Pops the top text into a buffer of `size` bytes: cut when longer, padded
// with spaces when shorter.
void Hst$PopString(char* destination, std::int32_t size);
// Frees a text from Hst$PopTemp; nullptr is allowed.
void Hst$freestr(char* text);

// A new zero-terminated copy of a text given as address and length (the
// lengths -1 and -2 as above), from the host's allocator; nullptr when there
// is no address or no memory.
char* _drv_MakeCSTRING(const char* address, std::int32_t length);

namespace host {

std::size_t string_stack_depth();
void clear_string_stack();
// The length a host text given as address and length really has.
std::int32_t text_length(const char* address, std::int32_t length);
// Where the characters of such a text start (after the length byte of -2).
const char* text_start(const char* address, std::int32_t length);
// Pops the top text of the string stack as a string of its own.
std::string pop_text();

}  // namespace host
