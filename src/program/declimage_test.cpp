#include <gtest/gtest.h>

#include <cstring>

#include "host/strings.h"
#include "program/declare.h"

namespace {

using program::DeclarationImage;
using program::DeclaredFile;
using program::FileDeclaration;

FileDeclaration sample() {
  FileDeclaration d("orders");
  d.driver_options("/FULLBUILD").owner("secret").option_bits(kOptionCreate).name_form(kTextLengthPrefixed);
  d.host_flags(0x14);
  d.field({.label = "ID"});
  d.begin_group("SHIP", {2});
  d.field({.label = "ZIP", .type = host::type::kString, .element_size = 8});
  d.end_group();
  d.key({.name = "BY_ID", .components = {program::ascending(1)}, .flags = kKeyDuplicates, .second_name = "K"});
  d.key({.name = "BY_ZIP", .components = {program::descending(3), program::ascending(1)}});
  d.memo({.name = "NOTES", .size = 100, .flags = kMemoBinary});
  return d;
}

std::string text(const char* address, std::int32_t length) {
  return std::string(host::text_start(address, length), static_cast<std::size_t>(host::text_length(address, length)));
}

// A file declared again from the image of another's blocks has the same blocks.
TEST(DeclarationImageTest, DeclaresTheSameFileAgain) {
  DeclaredFile original(sample());
  std::optional<DeclarationImage> image = DeclarationImage::decode(DeclarationImage::of(*original.fcb()).encode());
  ASSERT_TRUE(image.has_value());
  DeclaredFile copy(*image);
  const HostFCB& a = *original.fcb();
  const HostFCB& b = *copy.fcb();
  EXPECT_EQ(+b.name_length, kTextLengthPrefixed);
  EXPECT_EQ(text(b.name, b.name_length), "orders");
  EXPECT_EQ(text(b.driver_options, b.driver_options_length), "/FULLBUILD");
  EXPECT_EQ(text(b.owner, b.owner_length), "secret");
  EXPECT_EQ(+b.option_bits, +a.option_bits);
  EXPECT_EQ(+b.host_flags, 0x14u);
  EXPECT_EQ(+b.record_length, +a.record_length);
  ASSERT_EQ(b.layout->NFields(), a.layout->NFields());
  for (int item = 0; item <= a.layout->NFields(); ++item) {
    EXPECT_EQ(std::memcmp(a.layout->FieldDesc(item), b.layout->FieldDesc(item), sizeof(HostFieldDesc)), 0) << item;
  }
  ASSERT_EQ(+b.key_count, 2);
  for (int k = 0; k < 2; ++k) {
    const HostKCB* ka = a.keys[k];
    const HostKCB* kb = b.keys[k];
    EXPECT_EQ(text(kb->name, kb->name_length), text(ka->name, ka->name_length));
    EXPECT_EQ(text(kb->second_name, kb->second_name_length), text(ka->second_name, ka->second_name_length));
    EXPECT_EQ(+kb->flags, +ka->flags);
    ASSERT_EQ(+kb->component_count, +ka->component_count);
    for (int c = 0; c < ka->component_count; ++c) EXPECT_EQ(kb->components[c], ka->components[c]);
  }
  ASSERT_EQ(+b.memo_count, 1);
  EXPECT_EQ(+b.memos[0]->size, 100);
  EXPECT_EQ(+b.memos[0]->flags, kMemoBinary);
}

TEST(DeclarationImageTest, BytesThatAreNotAnImageAreRefused) {
  const std::string bytes = DeclarationImage::of(*DeclaredFile(sample()).fcb()).encode();
  EXPECT_FALSE(DeclarationImage::decode(""));
  EXPECT_FALSE(DeclarationImage::decode(bytes.substr(0, bytes.size() - 1)));
  EXPECT_FALSE(DeclarationImage::decode(bytes + "x"));
  std::string other = bytes;
  other[0] ^= 1;
  EXPECT_FALSE(DeclarationImage::decode(other));
}

}  // namespace
