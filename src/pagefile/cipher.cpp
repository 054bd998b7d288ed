#include "pagefile/cipher.h"

#include <cstring>

namespace vlr::pagefile {
namespace {

// The key schedule's fixed choices (part of the file format).
std::uint8_t schedule_offset(unsigned step) { return static_cast<std::uint8_t>((step * 37 + 11) % 256); }
unsigned schedule_position(unsigned step) { return (step * 29 + 7) % 64; }

std::uint32_t load_word(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void store_word(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

// One step of the cipher on words x[i] and x[j] under key word v: the key's
// 1-bits keep each word's own bits, its 0-bits exchange them, and v is added.
void encipher_step(std::uint32_t* x, unsigned i, std::uint32_t v) {
  unsigned j = v % 16;
  std::uint32_t a = x[i];
  std::uint32_t b = x[j];
  x[j] = v + ((v & b) | (a & ~v));
  x[i] = v + ((v & a) | (b & ~v));
}

void decipher_step(std::uint32_t* x, unsigned i, std::uint32_t v) {
  unsigned j = v % 16;
  std::uint32_t a = x[i];
  std::uint32_t b = x[j];
  x[i] = (v & (a - v)) | ((b - v) & ~v);
  x[j] = (v & (b - v)) | ((a - v) & ~v);
}

void load_words(const std::uint8_t* block, std::uint32_t* x) {
  for (unsigned i = 0; i < 16; ++i) x[i] = load_word(block + 4 * i);
}

void store_words(const std::uint32_t* x, std::uint8_t* block) {
  for (unsigned i = 0; i < 16; ++i) store_word(block + 4 * i, x[i]);
}

// Stores through a volatile pointer so the compiler cannot drop them.
void wipe(void* memory, std::size_t size) {
  volatile auto* p = static_cast<volatile std::uint8_t*>(memory);
  for (std::size_t i = 0; i < size; ++i) p[i] = 0;
}

}  // namespace

void encipher_block(std::uint8_t* block, const CipherKey& key) {
  std::uint32_t x[16];
  load_words(block, x);
  for (unsigned i = 0; i < 16; ++i) encipher_step(x, i, key.words[i]);
  store_words(x, block);
}

void decipher_block(std::uint8_t* block, const CipherKey& key) {
  std::uint32_t x[16];
  load_words(block, x);
  for (unsigned i = 16; i-- > 0;) decipher_step(x, i, key.words[i]);
  store_words(x, block);
}

CipherKey make_cipher_key(const char* password) {
  // The password is taken cyclically with its terminating zero as one of the
  // bytes of the cycle.
  const std::size_t cycle = std::strlen(password) + 1;
  std::uint8_t buffer[64];
  for (unsigned step = 0; step < 64; ++step) {
    auto byte = static_cast<std::uint8_t>(password[step % cycle]);
    buffer[schedule_position(step)] = static_cast<std::uint8_t>(byte + schedule_offset(step));
  }
  // Then the buffer is enciphered twice as both block and key: the key word
  // of each step is read from the buffer as it stands at that step.
  std::uint32_t x[16];
  load_words(buffer, x);
  for (int round = 0; round < 2; ++round) {
    for (unsigned i = 0; i < 16; ++i) encipher_step(x, i, x[i]);
  }
  CipherKey key;
  for (unsigned i = 0; i < 16; ++i) key.words[i] = x[i];
  wipe(x, sizeof x);
  wipe(buffer, sizeof buffer);
  return key;
}

void wipe_cipher_key(CipherKey& key) { wipe(key.words, sizeof key.words); }

}  // namespace vlr::pagefile
