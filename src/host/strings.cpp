/*
 * Keeps a stack of std::string texts for each thread, so a push copies the caller's bytes and a
 * pop either hands out a new block from the host's allocator or fills the caller's buffer. Pushes
 * and _drv_MakeCSTRING first resolve an address and length through text_start and text_length,
 * which must be given the same pair. Blocks from Hst$PopTemp go back through Hst$freestr.
 */
#include "host/strings.h"

#include <cstring>
#include <string>
#include <vector>

#include "host/alloc.h"

namespace {

thread_local std::vector<std::string> stack;

// The extra byte holds the terminator, so even a length of 0 gives a block of one byte and nullptr
// is left to mean a failed allocation.
char* copy_out(const char* start, std::int32_t length) {
  auto* copy = static_cast<char*>(host::allocate(static_cast<std::size_t>(length) + 1));
  if (copy == nullptr) return nullptr;
  if (length > 0) std::memcpy(copy, start, static_cast<std::size_t>(length));
  copy[length] = '\0';
  return copy;
}

}  // namespace

namespace host {

std::int32_t text_length(const char* address, std::int32_t length) {
  if (address == nullptr) return 0;
  if (length == kTextZeroTerminated) return static_cast<std::int32_t>(std::strlen(address));
  // The cast keeps large prefixes positive where char is signed: a first byte of 0xC8 gives 200,
  // not -56.
  if (length == kTextLengthPrefixed) return static_cast<unsigned char>(address[0]);
  return length < 0 ? 0 : length;
}

const char* text_start(const char* address, std::int32_t length) {
  if (address != nullptr && length == kTextLengthPrefixed) return address + 1;
  return address;
}

std::string pop_text() {
  HostText text = Hst$PopTemp();
  std::string popped(text.address == nullptr ? "" : text.address, static_cast<std::size_t>(text.length));
  Hst$freestr(text.address);
  return popped;
}

std::size_t string_stack_depth() { return stack.size(); }
void clear_string_stack() { stack.clear(); }

}  // namespace host

HostText Hst$PopTemp() {
  if (stack.empty()) return HostText{nullptr, 0};
  std::string top = std::move(stack.back());
  stack.pop_back();
  auto length = static_cast<std::int32_t>(top.size());
  return HostText{copy_out(top.data(), length), length};
}

void Hst$PushString(const char* address, std::int32_t length) {
  std::int32_t n = host::text_length(address, length);
  const char* start = host::text_start(address, length);
  stack.emplace_back(start == nullptr ? "" : std::string(start, static_cast<std::size_t>(n)));
}

void Hst$PushCString(const char* text) { Hst$PushString(text, kTextZeroTerminated); }

void Hst$PopString(char* destination, std::int32_t size) {
  std::string top;
  // With an empty stack top stays empty, and the whole buffer is filled with spaces.
  if (!stack.empty()) {
    top = std::move(stack.back());
    stack.pop_back();
  }
  // Comes after the pop, so a size of 0 or less still takes the text off the stack.
  if (size <= 0) return;
  auto n = static_cast<std::size_t>(size);
  std::size_t copied = top.size() < n ? top.size() : n;
  std::memcpy(destination, top.data(), copied);
  std::memset(destination + copied, ' ', n - copied);
}

void Hst$freestr(char* text) { host::release(text); }

char* _drv_MakeCSTRING(const char* address, std::int32_t length) {
  if (address == nullptr) return nullptr;
  return copy_out(host::text_start(address, length), host::text_length(address, length));
}
