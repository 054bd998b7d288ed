#include "platform/scratchcipher.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

constexpr std::size_t kBlockBytes = 64;
// "expand 32-byte k", the cipher's constant words.
constexpr std::uint32_t kConstants[4] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};

constexpr std::uint32_t rotate(std::uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

void quarter_round(std::uint32_t* x, int a, int b, int c, int d) {
  x[a] += x[b];
  x[d] = rotate(x[d] ^ x[a], 16);
  x[c] += x[d];
  x[b] = rotate(x[b] ^ x[c], 12);
  x[a] += x[b];
  x[d] = rotate(x[d] ^ x[a], 8);
  x[c] += x[d];
  x[b] = rotate(x[b] ^ x[c], 7);
}

// One 64-byte block of keystream: words 12 and 13 hold the block counter,
// 14 and 15 the stream number.
void keystream_block(const std::uint32_t* key, std::uint64_t stream, std::uint64_t block,
                     std::uint8_t* out) {
  std::uint32_t input[16];
  std::memcpy(input, kConstants, sizeof kConstants);
  std::memcpy(input + 4, key, 8 * sizeof *key);
  input[12] = static_cast<std::uint32_t>(block);
  input[13] = static_cast<std::uint32_t>(block >> 32);
  input[14] = static_cast<std::uint32_t>(stream);
  input[15] = static_cast<std::uint32_t>(stream >> 32);
  std::uint32_t x[16];
  std::memcpy(x, input, sizeof x);
  for (int round = 0; round < 10; ++round) {
    quarter_round(x, 0, 4, 8, 12);
    quarter_round(x, 1, 5, 9, 13);
    quarter_round(x, 2, 6, 10, 14);
    quarter_round(x, 3, 7, 11, 15);
    quarter_round(x, 0, 5, 10, 15);
    quarter_round(x, 1, 6, 11, 12);
    quarter_round(x, 2, 7, 8, 13);
    quarter_round(x, 3, 4, 9, 14);
  }
  for (int i = 0; i < 16; ++i) {
    const std::uint32_t word = x[i] + input[i];
    out[4 * i] = static_cast<std::uint8_t>(word);
    out[4 * i + 1] = static_cast<std::uint8_t>(word >> 8);
    out[4 * i + 2] = static_cast<std::uint8_t>(word >> 16);
    out[4 * i + 3] = static_cast<std::uint8_t>(word >> 24);
  }
}

bool fill_random(void* into, std::size_t n) {
  auto* bytes = static_cast<std::uint8_t*>(into);
  while (n > 0) {
    const ssize_t got = ::getrandom(bytes, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

// Past the compiler's reach: a key about to go must not linger in memory.
void wipe(void* what, std::size_t n) {
  volatile auto* bytes = static_cast<volatile std::uint8_t*>(what);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = 0;
}

}  // namespace

ScratchCipher::~ScratchCipher() { forget_key(); }

bool ScratchCipher::draw_key() {
  forget_key();
  keyed_ = fill_random(key_, sizeof key_);
  if (!keyed_) wipe(key_, sizeof key_);
  return keyed_;
}

void ScratchCipher::set_key(const std::uint32_t (&key)[kKeyWords]) {
  std::memcpy(key_, key, sizeof key_);
  keyed_ = true;
}

void ScratchCipher::forget_key() {
  wipe(key_, sizeof key_);
  keyed_ = false;
}

void ScratchCipher::apply(std::uint64_t stream, std::uint64_t offset, std::uint8_t* bytes,
                          std::size_t n) const {
  std::uint8_t keystream[kBlockBytes];
  std::uint64_t block = offset / kBlockBytes;
  std::size_t skip = static_cast<std::size_t>(offset % kBlockBytes);
  while (n > 0) {
    keystream_block(key_, stream, block++, keystream);
    const std::size_t piece = n < kBlockBytes - skip ? n : kBlockBytes - skip;
    for (std::size_t i = 0; i < piece; ++i) bytes[i] ^= keystream[skip + i];
    bytes += piece;
    n -= piece;
    skip = 0;
  }
  wipe(keystream, sizeof keystream);
}

}  // namespace platform
