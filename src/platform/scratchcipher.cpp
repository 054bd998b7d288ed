/*
 * Computes ChaCha20 keystream from the key, the stream number and a block counter, and XORs it
 * onto the caller's bytes in place, so the same call enciphers and deciphers. The block counter
 * comes from the offset on each call, so no position is carried from one call to the next. apply
 * does not consult keyed_: a key must have been drawn or set before it. Key and keystream are
 * overwritten once they are no longer needed.
 */
#include "platform/scratchcipher.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>

namespace platform {
namespace {

constexpr std::size_t kBlockBytes = 64;
// "expand 32-byte k", the cipher's constant words.
constexpr std::uint32_t kConstants[4] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};

// n must lie between 1 and 31, since shifting a 32-bit value by 32 is undefined.
constexpr std::uint32_t rotate(std::uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

// Each step uses the result of the one before, so their order is part of the cipher.
inline void quarter_round(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d) {
  a += b;
  d = rotate(d ^ a, 16);
  c += d;
  b = rotate(b ^ c, 12);
  a += b;
  d = rotate(d ^ a, 8);
  c += d;
  b = rotate(b ^ c, 7);
}

// One 64-byte block of keystream, its words little-endian: words 12 and 13
// of the input hold the block counter, 14 and 15 the stream number.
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
  // Each pass does four column and then four diagonal quarter rounds; ten passes make ChaCha's 20
  // rounds.
  for (int round = 0; round < 10; ++round) {
    quarter_round(x[0], x[4], x[8], x[12]);
    quarter_round(x[1], x[5], x[9], x[13]);
    quarter_round(x[2], x[6], x[10], x[14]);
    quarter_round(x[3], x[7], x[11], x[15]);
    quarter_round(x[0], x[5], x[10], x[15]);
    quarter_round(x[1], x[6], x[11], x[12]);
    quarter_round(x[2], x[7], x[8], x[13]);
    quarter_round(x[3], x[4], x[9], x[14]);
  }
  for (int i = 0; i < 16; ++i) {
    // The rounds alone could be run backwards to the key; adding the input again prevents that.
    std::uint32_t word = x[i] + input[i];
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
    std::memcpy(out + 4 * i, &word, sizeof word);
  }
}

void xor_bytes(std::uint8_t* bytes, const std::uint8_t* with, std::size_t n) {
  std::size_t i = 0;
  // Eight bytes at a time, through memcpy because neither pointer need be aligned; the loop below
  // takes the last 0 to 7.
  for (; i + 8 <= n; i += 8) {
    std::uint64_t a, b;
    std::memcpy(&a, bytes + i, 8);
    std::memcpy(&b, with + i, 8);
    a ^= b;
    std::memcpy(bytes + i, &a, 8);
  }
  for (; i < n; ++i) bytes[i] ^= with[i];
}

bool fill_random(void* into, std::size_t n) {
  auto* bytes = static_cast<std::uint8_t*>(into);
  while (n > 0) {
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on until all n are filled.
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
  // A failure part way may have left some random bytes in the key.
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
  // Offset 100 falls in block 1 with 36 bytes to skip, so the first piece has at most 28 bytes;
  // later pieces start at a block's first byte.
  std::uint64_t block = offset / kBlockBytes;
  std::size_t skip = static_cast<std::size_t>(offset % kBlockBytes);
  while (n > 0) {
    keystream_block(key_, stream, block++, keystream);
    const std::size_t piece = n < kBlockBytes - skip ? n : kBlockBytes - skip;
    xor_bytes(bytes, keystream + skip, piece);
    bytes += piece;
    n -= piece;
    skip = 0;
  }
  wipe(keystream, sizeof keystream);
}

}  // namespace platform
