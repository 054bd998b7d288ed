// The block cipher of files with an owner password. Every 64-byte block of
// such a file, header included, is enciphered as sixteen little-endian 32-bit
// words under a 64-byte key made from the password. The key schedule is part
// of the file format (docs/format.md, "Encryption"): never change it.
#pragma once

#include <cstdint>

namespace vlr::pagefile {

constexpr unsigned kCipherBlock = 64;

struct CipherKey {
  std::uint32_t words[16];
};

// The key of a password; password must not be empty.
CipherKey make_cipher_key(const char* password);

// One 64-byte block, in place.
void encipher_block(std::uint8_t* block, const CipherKey& key);
void decipher_block(std::uint8_t* block, const CipherKey& key);

// Overwrites the key so that it does not linger in memory.
void wipe_cipher_key(CipherKey& key);

}  // namespace vlr::pagefile
