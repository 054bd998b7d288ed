// The tool reads and writes dates and times in the library's one text form:
// every row of the library's table of texts and stored values, through the
// tool's own field conversion.
#include "fieldtext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "api/value_texts_testing.h"
#include "fieldcodes.h"
#include "platform/falsewarnings.h"

namespace vlrtool {
namespace {

VLR_BEGIN_GCC_STRING_RESTRICT
TEST(FieldText, DatesAndTimesAsTheLibraryWritesThem) {
  for (const vlr::api::ValueTextCase& c : vlr::api::value_text_cases()) {
    SCOPED_TRACE(::testing::Message() << "value_texts.tsv line " << c.line);
    FieldColumn column;
    column.name = c.is_date ? "D" : "T";
    column.type = c.is_date ? field_code::kDate : field_code::kTime;
    column.element_size = 4;
    column.offsets = {0};
    std::uint8_t record[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    if (c.text) {
      const std::string problem = put_field_value(column, 0, *c.text, record);
      EXPECT_EQ(problem.empty(), c.stored.has_value()) << problem;
      if (!c.stored) continue;
    } else {
      const auto number = static_cast<std::uint32_t>(*c.stored);
      std::memcpy(record, &number, sizeof number);
    }
    std::uint32_t stored = 0;
    std::memcpy(&stored, record, sizeof stored);
    EXPECT_EQ(stored, static_cast<std::uint32_t>(*c.stored));
    const FieldValue printed = field_value(column, 0, record);
    EXPECT_EQ(printed.text, c.printed);
    const FieldValue::Kind kind = c.printed.empty() ? FieldValue::kNothing
                                  : c.text || c.printed != std::to_string(*c.stored) ? FieldValue::kText
                                                                                     : FieldValue::kSpecial;
    EXPECT_EQ(printed.kind, kind);
  }
}
VLR_END_GCC_STRING_RESTRICT

// A decimal's text packs into its nibbles, the sign first and the places
// right-aligned; leading zeros and zeros past the places do not count
// against the digits, and a refusal names the column's shape.
TEST(FieldText, DecimalsPackTheirDigitsOrSayWhyNot) {
  struct Case {
    const char* text;
    std::vector<std::uint8_t> packed;  // three bytes: DECIMAL(5,2)
    const char* problem;
  };
  const Case cases[] = {
      {"123.45", {0x01, 0x23, 0x45}, ""},
      {"-1.5", {0xF0, 0x01, 0x50}, ""},
      {"0007", {0x00, 0x07, 0x00}, ""},
      {".05", {0x00, 0x00, 0x05}, ""},
      {"1.2300", {0x00, 0x01, 0x23}, ""},
      {"000.0001000", {}, "more than 2 decimal places for a DECIMAL(5,2)"},
      {"1234.5", {}, "out of range: more digits than a DECIMAL(5,2) holds"},
      {"1.2.3", {}, "not a number for a DECIMAL(5,2)"},
      {"-", {}, "not a number for a DECIMAL(5,2)"},
      {"1e3", {}, "not a number for a DECIMAL(5,2)"},
  };
  FieldColumn column;
  column.name = "AMOUNT";
  column.type = field_code::kDecimal;
  column.element_size = 3;
  column.decimals = 2;
  column.offsets = {0};
  for (const Case& c : cases) {
    std::uint8_t record[3] = {0xAA, 0xAA, 0xAA};
    EXPECT_EQ(put_field_value(column, 0, c.text, record), c.problem) << c.text;
    if (!c.packed.empty()) {
      EXPECT_EQ(std::vector<std::uint8_t>(record, record + 3), c.packed) << c.text;
    }
  }
}

}  // namespace
}  // namespace vlrtool
