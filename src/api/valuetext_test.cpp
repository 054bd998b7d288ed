// The one text form of every value, through records of a real table: every
// row of value_texts.tsv written as text (or as the stored bytes), read
// back as bytes and as text, and each refusal as the exception of its kind
// with the table's message.
#include "api/valuetext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "api/datetimetext.h"
#include "api/value_texts_testing.h"
#include "platform/scratch_folder_testing.h"
#include "vellanor/vellanor.h"

namespace vlr {
namespace {

using api::ValueProblem;
using api::ValueTextCase;

// Assigns a text that must be refused and checks both the exception type and its full message,
// which is the field's name, a colon and the row's printed column. An exception of another type is
// not caught here and ends the test.
void expect_refusal(const FieldRef& field, const std::string& text, const ValueTextCase& c) {
  const std::string message = field.name() + ": " + c.printed;
  auto set = [&] { field = text; };
  try {
    set();
    ADD_FAILURE() << "taken";
  } catch (const std::out_of_range& e) {
    EXPECT_EQ(c.refusal, ValueProblem::kOutOfRange);
    EXPECT_EQ(e.what(), message);
  } catch (const std::length_error& e) {
    EXPECT_EQ(c.refusal, ValueProblem::kTooLong);
    EXPECT_EQ(e.what(), message);
  } catch (const std::invalid_argument& e) {
    // Two kinds arrive as invalid_argument, so here the message is what tells them apart.
    EXPECT_TRUE(c.refusal == ValueProblem::kMalformed || c.refusal == ValueProblem::kNotWritable);
    EXPECT_EQ(e.what(), message);
  }
}

TEST(ValueText, EveryRowOfTheTableThroughARecord) {
  const std::vector<ValueTextCase> cases = api::value_text_cases();
  // Guards against a table that was read only in part, with which the loop would pass while
  // checking little.
  ASSERT_GT(cases.size(), 100u);
  const api::TableOfTypes types = api::table_of_types(cases);
  platform::testing::ScratchFolder folder;
  File file = File::open(folder.file("texts"), {.create = true});
  Table table = file.create("T", types.schema);
  for (const ValueTextCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "value_texts.tsv line " << c.line);
    Record r = table.new_record();
    FieldRef field = r[types.field_of.at(c.type)];
    if (c.refusal != ValueProblem::kNone) {
      const std::span<const std::byte> before = field.as_bytes();
      // as_bytes gives a view, which would change along with the record, so the bytes are copied
      // before the attempt.
      const std::vector<std::byte> kept(before.begin(), before.end());
      // A row with a refusal must have a text; "-" in that column leaves c.text empty.
      expect_refusal(field, *c.text, c);
      const std::span<const std::byte> after = field.as_bytes();
      EXPECT_TRUE(std::equal(after.begin(), after.end(), kept.begin(), kept.end())) << "a refusal wrote";
      continue;
    }
    if (c.text) {
      field = *c.text;
    } else {
      // Rows without a text put their bytes in directly, which is how values that no text can
      // write get tested for reading.
      field.set_bytes(std::as_bytes(std::span<const std::uint8_t>(c.stored)));
    }
    // Reads the record back from the table instead of looking at r, so the check covers what was
    // stored.
    const Record back = *table.get(table.add(r));
    const ConstFieldRef stored = back[types.field_of.at(c.type)];
    const std::span<const std::byte> bytes = stored.as_bytes();
    EXPECT_EQ(std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                        reinterpret_cast<const std::uint8_t*>(bytes.data()) + bytes.size()),
              c.stored);
    EXPECT_EQ(stored.as_string(), c.printed);
    const auto type = static_cast<FieldType>(c.shape.type);
    if (type == FieldType::kDate || type == FieldType::kTime) {
      // A number the text form takes for no date or time is no Date or Time either.
      const bool none = c.printed.empty() || c.printed == std::to_string(*c.number);
      const Value::Kind kind = type == FieldType::kDate ? Value::Kind::kDate : Value::Kind::kTime;
      // A row that is no date or time must be null if its number is 0 and an integer otherwise.
      EXPECT_EQ(stored.value().kind(),
                none ? (*c.number == 0 ? Value::Kind::kNull : Value::Kind::kInteger) : kind);
      EXPECT_EQ(api::stored_text(type == FieldType::kDate, *c.number), c.printed);
    }
  }
}

// A number given as a number is held exactly or refused, as its text is.
TEST(ValueText, NumbersSetAsNumbersAreHeldExactlyOrRefused) {
  platform::testing::ScratchFolder folder;
  File file = File::open(folder.file("numbers"), {.create = true});
  Table table = file.create("T", Schema::from_json(R"({"fields": [
      {"name": "P", "type": "DECIMAL", "size": 3, "decimals": 2}, {"name": "F", "type": "FLOAT"},
      {"name": "S", "type": "SHORT"}, {"name": "D", "type": "DATE"}]})"));
  struct Taken {
    const char* field;
    Value value;
    const char* printed;
  };
  // A FLOAT is the exception to exactness: 16777217 is 2^24 + 1, one bit more than its 24-bit
  // significand holds, so it rounds to 16777216 and is not refused.
  const Taken taken[] = {
      {"P", 2.5, "2.50"}, {"P", 12, "12.00"}, {"P", -0.25, "-0.25"}, {"F", 0.1, "0.1"},
      {"F", 16777217, "16777216"}, {"S", 7.0, "7"}, {"S", -32768, "-32768"}, {"D", 20261222, "2026-12-22"},
  };
  for (const Taken& t : taken) {
    Record r = table.new_record();
    r[t.field] = t.value;
    EXPECT_EQ((*table.get(table.add(r)))[t.field].as_string(), t.printed) << t.field << " " << t.printed;
  }
  Record r = table.new_record();
  EXPECT_THROW(r["P"] = 1.005, std::out_of_range);   // two places hold 1.00 or 1.01, not 1.005
  EXPECT_THROW(r["P"] = 0.1 + 0.2, std::out_of_range);  // 0.30000000000000004
  // Three bytes hold five digits, two of them after the point, so 999.99 is the largest value.
  EXPECT_THROW(r["P"] = 10000, std::out_of_range);
  EXPECT_THROW(r["P"] = std::nan(""), std::invalid_argument);
  // Too large for a FLOAT, whose limit is about 3.4e38; 1e-300 is refused as well, where a plain
  // conversion would give 0.
  EXPECT_THROW(r["F"] = 1e300, std::out_of_range);
  EXPECT_THROW(r["F"] = 1e-300, std::out_of_range);
  EXPECT_THROW(r["S"] = 70000, std::out_of_range);
  // A fraction is the wrong form for a whole number and so an invalid argument, while 70000 has
  // the right form but does not fit. 7.0 is taken above because it has no fraction.
  EXPECT_THROW(r["S"] = 2.5, std::invalid_argument);
  EXPECT_THROW(r["D"] = -1, std::out_of_range);
  // This block checks just the wording; that the assignment throws is covered by the EXPECT_THROW
  // with the same value.
  try {
    r["S"] = 70000;
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "S: out of range: a whole number from -32768 to 32767 is needed for a SHORT");
  }
}

}  // namespace
}  // namespace vlr
