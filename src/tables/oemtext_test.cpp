#include "tables/oemtext.h"

#include <gtest/gtest.h>

#include <string>

#include "host/recordlayout.h"
#include "tables/descriptors_testing.h"

namespace vlr::tables {
namespace {

using descriptor_testing::TestTable;

// é is E9 in ANSI and 82 in OEM; ü FC and 81.
TEST(OemText, ConvertsEachTextFormOverItsOwnCharacters) {
  struct Case {
    std::uint8_t type;
    std::string ansi;
    std::string oem;
  };
  const Case cases[] = {
      {host::type::kString, "\xE9t\xE9  ", "\x82t\x82  "},
      {host::type::kCString, std::string("\xE9\0\xE9\xE9\xE9", 5), std::string("\x82\0\xE9\xE9\xE9", 5)},
      {host::type::kCString, "\xFC\xFC\xFC\xFC\xFC", "\x81\x81\x81\x81\x81"},
      // The length byte 3 covers the next three bytes; those after stay.
      {host::type::kPString, "\x03\xE9\xE9\xE9\xE9\xE9", "\x03\x82\x82\x82\xE9\xE9"},
      // A length beyond the field stops at its end.
      {host::type::kPString, "\xFC\xE9\xE9", "\xFC\x82\x82"},
      {host::type::kLong, "\xE9\xE9\xE9\xE9", "\xE9\xE9\xE9\xE9"},
  };
  for (const Case& c : cases) {
    auto size = static_cast<std::int32_t>(c.ansi.size());
    TestTable t({.record_length = size, .fields = {{.type = c.type, .offset = 0, .size = size}}});
    std::string record = c.ansi;
    auto* bytes = reinterpret_cast<std::uint8_t*>(record.data());
    to_oem(t.table(), bytes);
    EXPECT_EQ(record, c.oem) << "type " << int(c.type);
    from_oem(t.table(), bytes);
    EXPECT_EQ(record, c.ansi) << "type " << int(c.type);
  }
}

TEST(OemText, AnOverlayIsNotConvertedTwice) {
  // A string over the whole record, a string overlaying its start, and a
  // group overlaying it with a string inside.
  TestTable t({.record_length = 4,
               .fields = {{.type = host::type::kString, .offset = 0, .size = 4},
                          {.type = host::type::kString, .offset = 0, .size = 2, .overlay = 1},
                          {.type = host::type::kGroup, .offset = 0, .size = 4, .overlay = 1},
                          {.type = host::type::kString, .offset = 2, .size = 2, .overlay = 1}}});
  std::string record = "\xE9\xE9\xE9\xE9";
  to_oem(t.table(), reinterpret_cast<std::uint8_t*>(record.data()));
  EXPECT_EQ(record, "\x82\x82\x82\x82");
}

TEST(OemText, StaysInsideTheRecord) {
  // A field reaching past the record length converts only what is inside.
  TestTable t({.record_length = 2,
               .fields = {{.type = host::type::kString, .offset = 0, .size = 4}}});
  std::string record = "\xE9\xE9\xE9\xE9";
  to_oem(t.table(), reinterpret_cast<std::uint8_t*>(record.data()));
  EXPECT_EQ(record, "\x82\x82\xE9\xE9");
}

}  // namespace
}  // namespace vlr::tables
