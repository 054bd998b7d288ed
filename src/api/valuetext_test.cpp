// The one text form of dates and times, through a record of a real table:
// every row of value_texts.tsv written as text (or as the stored number) and
// read back as the stored number and as text.
#include "api/valuetext.h"

#include <gtest/gtest.h>

#include "api/value_texts_testing.h"
#include "platform/scratch_folder_testing.h"
#include "vellanor/vellanor.h"

namespace vlr::api {
namespace {

TEST(ValueText, EveryRowOfTheTableThroughARecord) {
  platform::testing::ScratchFolder folder;
  File file = File::open(folder.file("texts"), {.create = true});
  Table table = file.create(
      "T", Schema::from_json(R"({"fields": [{"name": "D", "type": "DATE"}, {"name": "T", "type": "TIME"}]})"));
  const std::vector<api::ValueTextCase> cases = api::value_text_cases();
  ASSERT_GT(cases.size(), 20u);
  for (const api::ValueTextCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "value_texts.tsv line " << c.line);
    Record r = table.new_record();
    FieldRef field = r[c.is_date ? "D" : "T"];
    if (!c.stored) {
      EXPECT_THROW(field = *c.text, std::invalid_argument);
      EXPECT_FALSE(c.is_date ? api::parse_date(*c.text) : api::parse_time(*c.text));
      continue;
    }
    if (c.text) {
      field = *c.text;
    } else {
      field = *c.stored;
    }
    const Record back = *table.get(table.add(r));
    const ConstFieldRef stored = back[c.is_date ? "D" : "T"];
    EXPECT_EQ(stored.as_int(), *c.stored);
    EXPECT_EQ(stored.as_string(), c.printed);
    EXPECT_EQ(api::stored_text(c.is_date, *c.stored), c.printed);
    // A number the text form takes for no date or time is no Date or Time either.
    const bool none = c.printed.empty() || c.printed == std::to_string(*c.stored);
    const Value::Kind kind = c.is_date ? Value::Kind::kDate : Value::Kind::kTime;
    EXPECT_EQ(stored.value().kind(), none ? (*c.stored == 0 ? Value::Kind::kNull : Value::Kind::kInteger) : kind);
  }
}

}  // namespace
}  // namespace vlr::api
