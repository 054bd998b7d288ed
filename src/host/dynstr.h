// The host's growing string: an owned text of any length, built by appending
// and moved to and from the string stack. Saved file states keep their
// position texts in these. The bytes come from the host's allocator and are
// always followed by a zero byte, which the length does not count.
#pragma once

#include <cstdint>
#include <string_view>

namespace host {

class DynStr {
 public:
  DynStr() = default;
  ~DynStr();
  DynStr(const DynStr&) = delete;
  DynStr& operator=(const DynStr&) = delete;

  // Each answers false, leaving the text as it was, when memory runs out.
  [[nodiscard]] bool append(const char* text, std::int32_t length);
  [[nodiscard]] bool assign(std::string_view text);
  // Replaces the text by the top text of the string stack, which it pops
  // (an empty stack gives an empty text).
  [[nodiscard]] bool pop();
  // Pushes a copy of the text on the string stack.
  void push() const;
  void clear();

  const char* data() const { return text_ == nullptr ? "" : text_; }
  std::int32_t length() const { return length_; }
  std::string_view view() const { return {data(), static_cast<std::size_t>(length_)}; }

 private:
  char* text_ = nullptr;
  std::int32_t length_ = 0;
  std::int32_t capacity_ = 0;  // bytes allocated, the zero byte included
};

}  // namespace host
