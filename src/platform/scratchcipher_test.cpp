/*
 * Checks the cipher first against a known ciphertext under a fixed key, which pins down the exact
 * algorithm, and then under a random key for properties that hold whatever the key: pieces agree
 * with the whole, a second pass restores the text, and another stream or key changes the output.
 */
#include "platform/scratchcipher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// The published ChaCha20 vector: key 00 01 .. 1f, block counter 1, the
// stream number in the word after it.
TEST(ScratchCipher, MatchesThePublishedVector) {
  std::uint32_t key[ScratchCipher::kKeyWords];
  for (std::uint32_t i = 0; i < ScratchCipher::kKeyWords; ++i) {
    // Packs four consecutive key bytes into a little-endian word: i = 0 gives 0x03020100, i = 1
    // gives 0x07060504.
    key[i] = (4 * i) | (4 * i + 1) << 8 | (4 * i + 2) << 16 | (4 * i + 3) << 24;
  }
  ScratchCipher cipher;
  cipher.set_key(key);
  std::vector<std::uint8_t> text = bytes_of(
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, "
      "sunscreen would be it.");
  const std::vector<std::uint8_t> expected = {
      0x6e, 0x2e, 0x35, 0x9a, 0x25, 0x68, 0xf9, 0x80, 0x41, 0xba, 0x07, 0x28, 0xdd, 0x0d, 0x69, 0x81,
      0xe9, 0x7e, 0x7a, 0xec, 0x1d, 0x43, 0x60, 0xc2, 0x0a, 0x27, 0xaf, 0xcc, 0xfd, 0x9f, 0xae, 0x0b,
      0xf9, 0x1b, 0x65, 0xc5, 0x52, 0x47, 0x33, 0xab, 0x8f, 0x59, 0x3d, 0xab, 0xcd, 0x62, 0xb3, 0x57,
      0x16, 0x39, 0xd6, 0x24, 0xe6, 0x51, 0x52, 0xab, 0x8f, 0x53, 0x0c, 0x35, 0x9f, 0x08, 0x61, 0xd8,
      0x07, 0xca, 0x0d, 0xbf, 0x50, 0x0d, 0x6a, 0x61, 0x56, 0xa3, 0x8e, 0x08, 0x8a, 0x22, 0xb6, 0x5e,
      0x52, 0xbc, 0x51, 0x4d, 0x16, 0xcc, 0xf8, 0x06, 0x81, 0x8c, 0xe9, 0x1a, 0xb7, 0x79, 0x37, 0x36,
      0x5a, 0xf9, 0x0b, 0xbf, 0x74, 0xa3, 0x5b, 0xe6, 0xb4, 0x0b, 0x8e, 0xed, 0xf2, 0x78, 0x5e, 0x42,
      0x87, 0x4d};
  ASSERT_EQ(text.size(), expected.size());
  // Offset 64 starts at block 1, the counter the vector needs. The 114 bytes run 50 bytes into
  // block 2, so the step of the counter is checked too.
  cipher.apply(0x4a000000, 64, text.data(), text.size());
  EXPECT_EQ(text, expected);
}

// Any piece enciphered on its own matches the same bytes enciphered whole,
// at any offset; each key and each stream gives other bytes.
TEST(ScratchCipher, PiecesAtTheirOffsetsAndFreshKeys) {
  ScratchCipher cipher;
  // The later comparisons would prove nothing without a key, so a failed draw ends the test here.
  ASSERT_TRUE(cipher.draw_key());
  std::vector<std::uint8_t> plain(1000);
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 31);
  std::vector<std::uint8_t> whole = plain;
  cipher.apply(7, 100, whole.data(), whole.size());
  EXPECT_NE(whole, plain);
  std::vector<std::uint8_t> pieces = plain;
  std::size_t at = 0;
  // The sizes add up to 1000. Starting from offset 100, no piece begins on a 64-byte boundary;
  // some stay inside one block, and others cross one or more boundaries.
  for (std::size_t piece : {1, 62, 1, 64, 129, 3, 740}) {
    cipher.apply(7, 100 + at, pieces.data() + at, piece);
    at += piece;
  }
  ASSERT_EQ(at, plain.size());
  EXPECT_EQ(pieces, whole);
  // Applying the same stream and offsets again cancels the XOR, even though the bytes were
  // enciphered in pieces and are deciphered whole.
  cipher.apply(7, 100, pieces.data(), pieces.size());
  EXPECT_EQ(pieces, plain);

  std::vector<std::uint8_t> other_stream = plain;
  // Key and offset are those of whole, so only the stream number can make the difference.
  cipher.apply(8, 100, other_stream.data(), other_stream.size());
  EXPECT_NE(other_stream, whole);
  ScratchCipher other;
  ASSERT_TRUE(other.draw_key());
  std::vector<std::uint8_t> other_key = plain;
  // Here stream and offset are the same and only the key differs; two random 256-bit keys coincide
  // with negligible chance.
  other.apply(7, 100, other_key.data(), other_key.size());
  EXPECT_NE(other_key, whole);
}

}  // namespace
}  // namespace platform
