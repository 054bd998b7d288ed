/*
 * Holds secret texts in allocator blocks and zeroes them before the memory is given back.
 * Replacing or dropping a SecretText goes through clear, which wipes first and releases second.
 */
#include "host/secret.h"

#include <cstring>
#include <new>

#include "host/alloc.h"

namespace host {

void wipe(void* bytes, std::size_t length) {
  if (bytes == nullptr || length == 0) return;
  volatile unsigned char* p = static_cast<volatile unsigned char*>(bytes);
  for (std::size_t i = 0; i < length; ++i) p[i] = 0;
}

void wipe(std::string& text) {
  wipe(text.data(), text.capacity());
  text.clear();
}

void release_wiped(char* text) {
  if (text == nullptr) return;
  wipe(text, std::strlen(text));
  release(text);
}

SecretText& SecretText::operator=(const SecretText& other) {
  if (this != &other) assign(other.view());
  return *this;
}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
  if (this == &other) return *this;
  clear();
  // The block changes owner without its bytes being copied, so no second copy arises.
  text_ = other.text_;
  size_ = other.size_;
  other.text_ = nullptr;
  other.size_ = 0;
  return *this;
}

void SecretText::assign(std::string_view text) {
  // The new block is filled before clear runs, so a failed allocation keeps the old text, and text
  // may be a view of this object's own block.
  char* copy = nullptr;
  if (!text.empty()) {
    copy = static_cast<char*>(allocate(text.size() + 1));
    if (copy == nullptr) throw std::bad_alloc();
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
  }
  clear();
  text_ = copy;
  size_ = text.size();
}

void SecretText::clear() {
  wipe(text_, size_);
  release(text_);
  text_ = nullptr;
  size_ = 0;
}

}  // namespace host
