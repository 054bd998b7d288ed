// The tool reads and writes every value in the library's one text form:
// every row of the library's table of texts and stored values, through the
// tool's own field conversion, and through import and dump of a real table.
#include "fieldtext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <vector>

#include "api/value_texts_testing.h"
#include "fieldcodes.h"
#include "platform/scratch_folder_testing.h"
#include "tool_testing.h"
#include "vellanor/vellanor.h"

namespace vlrtool {
namespace {

TEST(FieldText, EveryValueAsTheLibraryWritesIt) {
  for (const vlr::api::ValueTextCase& c : vlr::api::value_text_cases()) {
    SCOPED_TRACE(::testing::Message() << "value_texts.tsv line " << c.line);
    FieldColumn column;
    column.name = "F";
    column.type = c.shape.type;
    column.element_size = c.shape.size;
    column.decimals = c.shape.decimals;
    column.offsets = {0};
    const std::vector<std::uint8_t> untouched(static_cast<std::size_t>(c.shape.size), 0xAA);
    std::vector<std::uint8_t> record = untouched;
    if (!c.text) {
      record = c.stored;
    } else if (c.refusal != vlr::api::ValueProblem::kNone) {
      EXPECT_EQ(put_field_value(column, 0, *c.text, record.data()), c.printed);
      EXPECT_EQ(record, untouched);
      continue;
    } else {
      EXPECT_EQ(put_field_value(column, 0, *c.text, record.data()), "");
    }
    EXPECT_EQ(record, c.stored);
    const FieldValue printed = field_value(column, 0, record.data());
    EXPECT_EQ(printed.text, c.printed);
    if (c.shape.type == field_code::kDate || c.shape.type == field_code::kTime) {
      const FieldValue::Kind kind = c.printed.empty() ? FieldValue::kNothing
                                    : c.printed == std::to_string(*c.number) ? FieldValue::kSpecial
                                                                             : FieldValue::kText;
      EXPECT_EQ(printed.kind, kind);
    }
  }
}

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

std::vector<std::string> csv_values(const std::string& line) {
  std::vector<std::string> values(1);
  for (char c : line) {
    if (c == ',') {
      values.emplace_back();
    } else {
      values.back() += c;
    }
  }
  return values;
}

TEST(FieldText, EveryValueThroughImportAndDump) {
  using vlrtool::testing::run_tool;
  const std::vector<vlr::api::ValueTextCase> cases = vlr::api::value_text_cases();
  // Each CSV has one column: a row of an empty text ("") is a row, not a blank line.
  const vlr::api::TableOfTypes types = vlr::api::table_of_types(cases);
  platform::testing::ScratchFolder folder;
  const std::string table = folder.file("texts.vlr") + "\\!T";
  vlr::File::open(folder.file("texts.vlr"), {.create = true}).create("T", types.schema);
  // Each type's texts as one column of one import, in the table's order:
  // the records then come in that order.
  std::map<std::string, std::vector<const vlr::api::ValueTextCase*>> taken;
  std::vector<const vlr::api::ValueTextCase*> added;
  for (const vlr::api::ValueTextCase& c : cases) {
    if (!c.text) continue;
    const std::string field = types.field_of.at(c.type);
    if (c.refusal != vlr::api::ValueProblem::kNone) {
      const auto r = run_tool({"import", table, "--from", "-"}, folder.path(), nullptr,
                              field + "\n\"" + *c.text + "\"\n");
      EXPECT_EQ(r.status, 1) << "value_texts.tsv line " << c.line;
      EXPECT_NE(r.err.find("column " + field + ": " + c.printed), std::string::npos)
          << "value_texts.tsv line " << c.line << ": " << r.err;
      continue;
    }
    taken[c.type].push_back(&c);
  }
  for (const auto& [type, rows] : taken) {
    std::string csv = types.field_of.at(type) + "\n";
    for (const vlr::api::ValueTextCase* c : rows) csv += "\"" + *c->text + "\"\n";
    const auto r = run_tool({"import", table, "--from", "-"}, folder.path(), nullptr, csv);
    ASSERT_EQ(r.status, 0) << type << ": " << r.err;
    added.insert(added.end(), rows.begin(), rows.end());
  }
  const auto dump = run_tool({"dump", table, "--format", "csv"}, folder.path());
  ASSERT_EQ(dump.status, 0) << dump.err;
  std::istringstream lines(dump.out);
  std::string line;
  std::getline(lines, line);
  const std::vector<std::string> header = csv_values(line);
  for (const vlr::api::ValueTextCase* c : added) {
    SCOPED_TRACE(::testing::Message() << "value_texts.tsv line " << c->line);
    ASSERT_TRUE(std::getline(lines, line));
    const std::size_t column = static_cast<std::size_t>(
        std::find(header.begin(), header.end(), types.field_of.at(c->type)) - header.begin());
    ASSERT_LT(column, header.size());
    EXPECT_EQ(csv_values(line).at(column), c->printed);
  }
}

}  // namespace
}  // namespace vlrtool
