#include "host/dynstr.h"

#include <cstring>

#include "host/alloc.h"
#include "host/strings.h"

namespace host {

DynStr::~DynStr() { host::release(text_); }

bool DynStr::append(const char* text, std::int32_t length) {
  if (text == nullptr || length <= 0) return true;
  const std::int64_t needed = static_cast<std::int64_t>(length_) + length + 1;
  if (needed > INT32_MAX) return false;
  if (needed > capacity_) {
    // Doubles from 16: with 16 bytes held and 17 needed, 32 are asked for. Where doubling would
    // pass INT32_MAX, just the needed bytes are.
    std::int64_t grown = capacity_ < 16 ? 16 : capacity_;
    while (grown < needed) grown *= 2;
    if (grown > INT32_MAX) grown = needed;
    auto* larger = static_cast<char*>(host::reallocate(text_, static_cast<std::size_t>(grown)));
    if (larger == nullptr) return false;
    text_ = larger;
    capacity_ = static_cast<std::int32_t>(grown);
  }
  std::memmove(text_ + length_, text, static_cast<std::size_t>(length));
  length_ += length;
  text_[length_] = '\0';
  return true;
}

bool DynStr::assign(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(INT32_MAX - 1)) return false;
  const auto length = static_cast<std::int32_t>(text.size());
  // The old bytes need no copying, so a fresh block replaces reallocation; the append below then
  // finds enough room and cannot fail.
  if (length + 1 > capacity_) {
    auto* fresh = static_cast<char*>(host::allocate(static_cast<std::size_t>(length) + 1));
    if (fresh == nullptr) return false;
    host::release(text_);
    text_ = fresh;
    capacity_ = length + 1;
  }
  length_ = 0;
  if (text_ != nullptr) text_[0] = '\0';
  return append(text.data(), length);
}

bool DynStr::pop() {
  HostText top = Hst$PopTemp();
  const bool kept = assign(std::string_view(top.address == nullptr ? "" : top.address,
                                            static_cast<std::size_t>(top.length)));
  Hst$freestr(top.address);
  return kept;
}

void DynStr::push() const { Hst$PushString(data(), length_); }

void DynStr::clear() {
  length_ = 0;
  if (text_ != nullptr) text_[0] = '\0';
}

}  // namespace host
