/*
 * Pins one password's key and one enciphered block to literal values, then checks the round trip,
 * key differences and wiping. A round trip alone would still pass if both directions changed
 * together, so the literals are what hold the format.
 */
#include "pagefile/cipher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace vlr::pagefile {
namespace {

// Gives two lowercase digits per byte, high half first: 0xf8 becomes "f8".
std::string hex(const std::uint8_t* bytes, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// Worked out by hand from the documented schedule (docs/format.md): if these
// change, every enciphered file ever written becomes unreadable.
TEST(CipherTest, FixedKeyAndBlock) {
  const CipherKey key = make_cipher_key("Owner");
  const std::uint32_t expected_key[16] = {
      0x42844450, 0x50f115a2, 0x88914944, 0x144c8946, 0x85273504, 0x8caa7b8a,
      0xaaa24ec6, 0x5b6b469c, 0x999d93d0, 0x5774e74c, 0x5396a51a, 0x51ad4a9a,
      0x294a8aa0, 0x19677b74, 0x56d5f7b4, 0xb3f4d2d8};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(key.words[i], expected_key[i]) << "word " << i;

  std::uint8_t block[64];
  for (int i = 0; i < 64; ++i) block[i] = static_cast<std::uint8_t>(i);
  encipher_block(block, key);
  EXPECT_EQ(hex(block, 64),
            "f82e2213aa22fb5b5859249c62a26a23509095c0aa8cacb314e5f8d9d87b8596"
            "ccd09352f0241a7f3eb8dcd0e2572bfd00ca4dc63231968e2429ee68f0ea3333");
}

TEST(CipherTest, DecipherUndoesEncipher) {
  std::mt19937 random(7);
  // With the terminating zero the cycles are 2, 6 and 68 bytes long, so the 64 key steps repeat
  // the first two passwords but end inside the third.
  const char* passwords[] = {"a", "Owner", "a rather longer owner password than sixty-four bytes, cycling round"};
  for (const char* password : passwords) {
    CipherKey key = make_cipher_key(password);
    for (int round = 0; round < 50; ++round) {
      std::uint8_t plain[64], block[64];
      for (auto& b : plain) b = static_cast<std::uint8_t>(random());
      std::memcpy(block, plain, 64);
      encipher_block(block, key);
      // Without this check, two functions that did nothing would pass the round trip.
      EXPECT_NE(std::memcmp(block, plain, 64), 0);
      decipher_block(block, key);
      EXPECT_EQ(std::memcmp(block, plain, 64), 0) << password;
    }
  }
}

TEST(CipherTest, KeysDifferByPasswordAndWipeToZero) {
  CipherKey a = make_cipher_key("secret");
  CipherKey b = make_cipher_key("secreT");
  // The keys must be compared before the wipe, which clears the first one.
  EXPECT_NE(std::memcmp(a.words, b.words, sizeof a.words), 0);
  wipe_cipher_key(a);
  for (std::uint32_t w : a.words) EXPECT_EQ(w, 0u);
}

}  // namespace
}  // namespace vlr::pagefile
