// The schema model and its JSON: a schema of every kind of member goes to
// JSON and back unchanged, and a faulty one names the member at fault.
#include "vellanor/schema.h"

#include <gtest/gtest.h>

#include "api/schema_testing.h"
#include "api/schemalayout.h"

namespace vlr::api {
namespace {

// A field is found by its name in any case, spelt as the schema spells it
// or not, and a name of a character outside Windows-1252 finds nothing.
TEST(SchemaLayout, FindsAFieldByItsNameInAnyCase) {
  Schema schema;
  schema.fields = {{.name = "ID", .type = FieldType::kLong},
                   {.name = "Grösse", .type = FieldType::kLong},
                   {.name = "ADDRESS", .type = FieldType::kGroup, .members = {{.name = "STREET", .type = FieldType::kLong}}}};
  const Layout layout(schema);
  const std::pair<const char*, int> cases[] = {{"ID", 1},     {"id", 1},      {"Grösse", 2}, {"GRÖSSE", 2},
                                               {"grösse", 2}, {"STREET", 4},  {"street", 4}, {"ADDRESS", 3},
                                               {"nope", 0},   {"Gr\xE4", 0}, {"\u4E2D", 0}, {"", 0}};
  for (const auto& [name, item] : cases) EXPECT_EQ(layout.find_field(name), item) << name;
  // A table of many fields looks its names up another way.
  Schema wide;
  for (int i = 1; i <= 40; ++i) {
    std::string name = "F";
    name += std::to_string(i);
    wide.fields.push_back({.name = name, .type = FieldType::kLong});
  }
  const Layout wide_layout(wide);
  for (int i = 1; i <= 40; ++i) {
    std::string upper = "F", lower = "f";
    upper += std::to_string(i);
    lower += std::to_string(i);
    EXPECT_EQ(wide_layout.find_field(upper), i);
    EXPECT_EQ(wide_layout.find_field(lower), i);
  }
  EXPECT_EQ(wide_layout.find_field("F41"), 0);
}

TEST(SchemaJson, EveryKindOfMemberComesBackUnchanged) {
  const Schema schema = api::testing::every_kind_schema();
  const std::string text = schema.to_json();
  const Schema read = Schema::from_json(text);
  EXPECT_EQ(read, schema);
  EXPECT_EQ(read.to_json(), text);  // stable: the same schema always writes the same text
}

// Covers what the round trip cannot: text that to_json would not write, with the second type names
// REAL and SREAL and with optional members left out.
TEST(SchemaJson, ReadsTheDocumentedExample) {
  const Schema schema = Schema::from_json(R"({
    "table": "PEOPLE",
    "collation": "WESTERN",
    "fields": [
      {"name": "ID", "type": "LONG"},
      {"name": "NAME", "type": "STRING", "size": 20, "picture": "@s20"},
      {"name": "PRICE", "type": "DECIMAL", "size": 5, "decimals": 2},
      {"name": "SCORES", "type": "SHORT", "dimensions": [2, 3]},
      {"name": "ADDRESS", "type": "GROUP", "members": [
        {"name": "STREET", "type": "CSTRING", "size": 30},
        {"name": "ZIP", "type": "PSTRING", "size": 9}]},
      {"name": "ID_LOW", "type": "SHORT", "over": "ID"},
      {"name": "RATE", "type": "REAL"},
      {"name": "WEIGHT", "type": "SREAL"}
    ],
    "memos": [{"name": "NOTES", "type": "MEMO", "size": 2000},
              {"name": "PHOTO", "type": "BLOB", "size": 0, "binary": true}],
    "keys": [{"name": "BY_NAME", "flags": ["duplicates", "case_insensitive"],
              "components": [{"field": "NAME"}, {"field": "ID", "descending": true}]}]
  })");
  EXPECT_EQ(schema.table, "PEOPLE");
  // Two by three SHORTs of 2 bytes each make the 12 in the sum below.
  EXPECT_EQ(schema.fields[3].dimensions, (std::vector<std::int32_t>{2, 3}));
  // A group takes the sum of its members: STREET with 30 and ZIP with 9 make the 39 in the sum.
  EXPECT_EQ(schema.fields[4].members[1].type, FieldType::kPString);
  // REAL is the second name of kDouble and SREAL that of kFloat, so these fields would be written
  // back as DOUBLE and FLOAT.
  EXPECT_EQ(schema.fields[6].type, FieldType::kDouble);
  EXPECT_EQ(schema.fields[7].type, FieldType::kFloat);
  EXPECT_TRUE(schema.keys[0].components[1].descending);
  // 4 + 20 + 5 + 12 + 39 + 8 + 4: the overlay takes no room of its own.
  EXPECT_EQ(schema.length(), 92);
}

TEST(SchemaJson, NamesAreUtf8InTheSchemaAndWindows1252InTheFile) {
  const Schema schema = Schema::from_json(
      R"({"fields": [{"name": "CAF\u00c9", "type": "BYTE"}, {"name": "PRIX_€", "type": "BYTE"}]})");
  EXPECT_EQ(schema.fields[0].name, "CAF\xC3\x89");
  EXPECT_EQ(schema.fields[1].name, "PRIX_\xE2\x82\xAC");
  // The letter is written as its two UTF-8 bytes and not as an escape.
  EXPECT_NE(schema.to_json().find("CAF\xC3\x89"), std::string::npos);
}

TEST(SchemaJson, AFaultNamesTheMemberAtFault) {
  struct Case {
    const char* json;
    const char* path;
    const char* problem;
  };
  const Case cases[] = {
      {R"({"fields": [{"name": "A", "type": "LONG", "colour": 1}]})", "fields[0].colour", "not a member"},
      {R"({"fields": [{"name": "A", "type": "WORD"}]})", "fields[0].type", "not a field type"},
      {R"({"fields": [{"name": "A", "type": "STRING"}]})", "fields[0].size", "needs a size"},
      {R"({"fields": [{"name": "A", "type": "LONG", "size": 15001}]})", "fields[0].size", "a LONG needs a size from 1"},
      {R"({"fields": [{"name": "A", "type": "DECIMAL", "size": 2, "decimals": 4}]})", "fields[0].decimals", "3 digits"},
      {R"({"fields": [{"name": "A", "type": "LONG"}, {"name": "a", "type": "LONG"}]})", "fields[1].name", "second field"},
      {R"({"fields": [{"name": "G", "type": "GROUP", "members": [{"name": "B", "type": "BYTE", "over": "X"}]}]})",
       "fields[0].members[0].over", "no earlier field X"},
      {R"({"fields": [{"name": "B", "type": "BOOL"}]})", "fields[0].type", "only lie over"},
      {R"({"fields": [{"name": "A", "type": "LONG", "dimensions": [0]}]})", "fields[0].dimensions[0]", "at least 1"},
      {R"({"fields": [{"name": "\u4e2d", "type": "LONG"}]})", "fields[0].name", "outside Windows-1252"},
      {R"({"fields": [{"name": "A", "type": "STRING", "size": 15001}]})", "fields[0].size", "from 1 to 15000"},
      {R"({"fields": [{"name": "A", "type": "LONG"}], "record_length": 2})", "record_length", "shorter"},
      {R"({"fields": [{"name": "A", "type": "LONG"}], "memos": [{"name": "M", "type": "NOTE"}]})", "memos[0].type",
       "not MEMO or BLOB"},
      {R"({"fields": [{"name": "A", "type": "LONG"}], "memos": [{"name": "M", "type": "MEMO", "size": 64001}]})",
       "memos[0].size", "from 0 to 64000"},
      {R"({"fields": [{"name": "A", "type": "LONG"}], "keys": [{"name": "K", "components": [{"field": "B"}]}]})",
       "keys[0].components[0].field", "no field named B"},
      {R"({"fields": [{"name": "A", "type": "LONG", "dimensions": [2]}],
           "keys": [{"name": "K", "components": [{"field": "A"}]}]})",
       "keys[0].components[0].field", "an array"},
      {R"({"fields": [{"name": "A", "type": "LONG"}], "keys": [{"name": "K", "components": [{"field": "A"}],
           "flags": ["unique"]}]})",
       "keys[0].flags[0]", "not a key flag"},
      {R"({"fields": [{"name": "A", "type": "LONG"}], "keys": [{"name": "K", "flags": ["run_time"]}]})",
       "keys[0].flags", "add on_demand"},
      {R"({"fields": [{"name": "A", "type": "LONG"}], "keys": [{"name": "K", "components": []}]})",
       "keys[0].components", "needs components"},
      {R"({"fields": [{"name": "A", "type": "LONG"}], "collation": "KLINGON"})", "collation", "not BINARY"},
      {R"({"fields": []})", "fields", "at least one field"},
      // The file keeps names zero-terminated: a NUL would cut them short.
      {R"({"fields": [{"name": "A\u0000B", "type": "LONG"}, {"name": "A\u0000C", "type": "LONG"}]})",
       "fields[0].name", "a NUL"},
      {R"({"fields": [{"name": "A", "type": "LONG", "external_name": "X\u0000"}]})", "fields[0].external_name",
       "a NUL"},
      {R"({"fields": [{"name": "A", "type": "LONG"}], "memos": [{"name": "M\u0000", "type": "MEMO"}]})",
       "memos[0].name", "a NUL"},
      {R"({"fields": [{"name": "A", "type": "LONG"}], "keys": [{"name": "K\u0000", "components": [{"field": "A"}]}]})",
       "keys[0].name", "a NUL"},
      {R"({"fields": [{"name": "A", "type": "LONG"}], "keys": [{"components": [{"field": "A"}]}]})", "keys[0].name",
       "a name is needed"},
  };
  for (const Case& c : cases) {
    try {
      (void)Schema::from_json(c.json);
      ADD_FAILURE() << "accepted: " << c.json;
    } catch (const SchemaError& error) {
      EXPECT_EQ(error.path(), c.path) << c.json;
      EXPECT_NE(std::string(error.what()).find(c.problem), std::string::npos) << error.what();
    }
  }
}

// Sizes are checked before members: a schema of more fields than a table's
// definition can count is refused as a whole, whatever its fields hold.
TEST(SchemaJson, MoreFieldsThanADefinitionCountsAreRefusedAsAWhole) {
  std::string json = R"({"fields": [)";
  for (int i = 0; i < 100000; ++i) {
    json += i == 0 ? R"({"name": "F)" : R"(,{"name": "F)";
    json += std::to_string(i);
    json += R"(", "type": "BYTE"})";
  }
  json += "]}";
  try {
    (void)Schema::from_json(json);
    ADD_FAILURE();
  } catch (const SchemaError& error) {
    EXPECT_EQ(error.path(), "fields");
    EXPECT_NE(std::string(error.what()).find("at most 65535 fields"), std::string::npos) << error.what();
  }
  Schema nested;
  nested.fields.push_back({.name = "G", .type = FieldType::kGroup});
  for (int i = 0; i < 70000; ++i) {
    Field member{.type = FieldType::kByte};
    member.name.append("F").append(std::to_string(i));
    nested.fields[0].members.push_back(std::move(member));
  }
  try {
    nested.validate();
    ADD_FAILURE();
  } catch (const SchemaError& error) {
    EXPECT_EQ(error.path(), "fields");
  }
}

// The comma after "A" is missing. On the second line two spaces, the brace, "name", the colon, a
// space, "A" and another space fill columns 1 to 15, so the fault is at the quote in column 16,
// counted from 1.
TEST(SchemaJson, ASyntaxFaultSaysWhere) {
  try {
    (void)Schema::from_json("{\"fields\": [\n  {\"name\": \"A\" \"type\": \"LONG\"}]}");
    ADD_FAILURE();
  } catch (const SchemaError& error) {
    EXPECT_NE(std::string(error.what()).find("line 2, column 16"), std::string::npos) << error.what();
  }
  // In order: no text at all, an object left open, a comma before the bracket, a leading zero, an
  // unknown escape, text after the end, a UTF-8 sequence cut short and half of a surrogate pair.
  for (const char* bad : {"", "{", "[1,]", "{\"a\": 01}", "\"\\x\"", "{\"a\": 1} 2", "\"\xC3\"", "\"\\ud800\""}) {
    EXPECT_THROW((void)Schema::from_json(bad), SchemaError) << bad;
  }
}

}  // namespace
}  // namespace vlr::api
