// The cipher of temporary files. What the driver puts in a temporary file
// (spilled page images, sort runs) may be pages of an enciphered data file,
// so it never lies there readable: each file gets a key of its own, drawn
// from the kernel's random source when the file is made and kept in memory
// only, never written anywhere. The cipher is ChaCha20 used as a stream
// cipher: the bytes at an offset of a numbered stream are XORed with the
// keystream at that offset, so any piece can be read back on its own. A
// stream number is never used twice under one key, so no keystream is.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

class ScratchCipher {
 public:
  static constexpr std::size_t kKeyWords = 8;

  // Without a key until draw_key() or set_key().
  ScratchCipher() = default;
  ~ScratchCipher();
  ScratchCipher(const ScratchCipher&) = delete;
  ScratchCipher& operator=(const ScratchCipher&) = delete;

  // A fresh random key; false, leaving none, when the random source fails.
  bool draw_key();
  // A given key, for checks against published vectors.
  void set_key(const std::uint32_t (&key)[kKeyWords]);
  void forget_key();
  bool has_key() const { return keyed_; }

  // Enciphers or deciphers n bytes that lie at offset in the stream.
  void apply(std::uint64_t stream, std::uint64_t offset, std::uint8_t* bytes, std::size_t n) const;

 private:
  std::uint32_t key_[kKeyWords] = {};
  bool keyed_ = false;
};

}  // namespace platform
