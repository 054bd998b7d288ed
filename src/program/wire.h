// Little-endian encoding of plain values and byte strings, for messages that
// leave the process (the serving process of a remote service, for one). A
// Reader checks every length against what is left and stays failed once a
// read did not fit.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace program::wire {

class Writer {
 public:
  template <typename T>
  Writer& put(T value) {
    static_assert(std::is_integral_v<T>);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      bytes_.push_back(static_cast<char>(static_cast<std::uint64_t>(value) >> (8 * i)));
    }
    return *this;
  }
  // A byte string: its length (32-bit), then its bytes.
  Writer& text(std::string_view text) {
    put(static_cast<std::uint32_t>(text.size()));
    bytes_.append(text);
    return *this;
  }
  // The bytes of a trivially copyable object as they are in memory.
  template <typename T>
  Writer& raw(const T& object) {
    static_assert(std::is_trivially_copyable_v<T>);
    bytes_.append(reinterpret_cast<const char*>(&object), sizeof(T));
    return *this;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  template <typename T>
  bool get(T& value) {
    static_assert(std::is_integral_v<T>);
    if (!fits(sizeof(T))) return false;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      v |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(bytes_[at_ + i])) << (8 * i);
    }
    at_ += sizeof(T);
    value = static_cast<T>(v);
    return true;
  }
  bool text(std::string& text) {
    std::uint32_t length = 0;
    if (!get(length) || !fits(length)) return false;
    text.assign(bytes_.substr(at_, length));
    at_ += length;
    return true;
  }
  template <typename T>
  bool raw(T& object) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (!fits(sizeof(T))) return false;
    std::memcpy(&object, bytes_.data() + at_, sizeof(T));
    at_ += sizeof(T);
    return true;
  }
  bool ok() const { return ok_; }
  bool at_end() const { return ok_ && at_ == bytes_.size(); }

 private:
  bool fits(std::size_t n) {
    if (ok_ && n <= bytes_.size() - at_) return true;
    ok_ = false;
    return false;
  }

  std::string_view bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

}  // namespace program::wire
