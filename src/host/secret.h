// Owner passwords. The host's declaration, the driver's state and a call's
// texts each hold copies of one; every copy is overwritten before its memory
// goes back, so that no freed block still holds a password.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

// Overwrites length bytes with zeros, in a way the compiler may not drop
// as a store nobody reads.
void wipe(void* bytes, std::size_t length);
// Overwrites a string's whole buffer (all it can hold, not only what it
// holds now, as a shorter text may have replaced a longer one) and
// empties it.
void wipe(std::string& text);
// Releases a zero-terminated text of the allocator after wiping it;
// nullptr is allowed.
void release_wiped(char* text);

// A password kept as text: its bytes live in one block of the allocator,
// wiped whenever the text is replaced and when it goes. An empty text
// holds no block.
class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string_view text) { assign(text); }
  SecretText(const SecretText& other) { assign(other.view()); }
  SecretText(SecretText&& other) noexcept : text_(other.text_), size_(other.size_) {
    other.text_ = nullptr;
    other.size_ = 0;
  }
  SecretText& operator=(const SecretText& other);
  SecretText& operator=(SecretText&& other) noexcept;
  ~SecretText() { clear(); }

  // Throws std::bad_alloc when the allocator has no memory.
  void assign(std::string_view text);
  void clear();

  const char* c_str() const { return text_ == nullptr ? "" : text_; }
  std::string_view view() const { return {c_str(), size_}; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  char* text_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace host
