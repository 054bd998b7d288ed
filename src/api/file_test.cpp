// Data files and the schemas their tables store, on real files.
#include "vellanor/file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "api/api_testing.h"
#include "api/schema_testing.h"
#include "platform/scratch_folder_testing.h"
#include "vellanor/error.h"
#include "vellanor/table.h"

namespace vlr {
namespace {

using vellanor::testing::error_number;

// gtest builds this fixture anew for each test, so every test has a scratch folder of its own.
// path() only joins a name to that folder; File::open adds the .VLR, so create_file() makes
// data.VLR.
class Files : public ::testing::Test {
 protected:
  platform::testing::ScratchFolder folder_;
  std::string path(const std::string& name = "data") const { return folder_.file(name); }
  File create_file() { return File::open(path(), {.create = true}); }
};

// The table is created as everything and read back under two other spellings, so a lookup that
// minded case would fail.
TEST_F(Files, ATableCreatedFromASchemaStoresThatSchema) {
  File file = create_file();
  const Schema schema = vellanor::testing::every_kind_schema();
  create_table(file, "everything", schema);
  Schema expected = schema;
  expected.fields[16].dimensions = {4};  // the file keeps an array's elements as one count
  EXPECT_EQ(read_schema(file, "Everything"), expected);
  EXPECT_EQ(read_schema(file, "EVERYTHING").to_json(), expected.to_json());
}

// The schema read back differs from the one stored in two places: an external name takes the place
// of the field's own name, and dimensions [2, 3] come back as one count, 2 * 3 = 6.
TEST_F(Files, TheFileKeepsOneNamePerFieldAndTheNumberOfElements) {
  File file = create_file();
  Schema schema = Schema::from_json(R"({"fields": [
      {"name": "ID", "type": "LONG", "external_name": "CUSTOMER_ID"},
      {"name": "M", "type": "BYTE", "dimensions": [2, 3]}]})");
  create_table(file, "T", schema);
  const Schema read = read_schema(file, "T");
  EXPECT_EQ(read.fields[0].name, "CUSTOMER_ID");
  EXPECT_EQ(read.fields[0].external_name, "");
  EXPECT_EQ(read.fields[1].dimensions, (std::vector<std::int32_t>{6}));
}

// A host program may declare a field wider or narrower than its type; the
// file keeps that size, and so does the schema read back, so that the
// table opens with its own layout and copies exactly.
TEST_F(Files, AFieldStoredAtAnotherSizeThanItsTypeKeepsThatSize) {
  File file = create_file();
  const Schema schema = Schema::from_json(R"({"fields": [
      {"name": "WIDE", "type": "USHORT", "size": 4},
      {"name": "NARROW", "type": "LONG", "size": 2},
      {"name": "ID", "type": "LONG"}],
      "keys": [{"name": "BY_WIDE", "components": [{"field": "WIDE"}]}]})");
  EXPECT_NE(schema.to_json().find(R"({"name": "WIDE", "type": "USHORT", "size": 4})"), std::string::npos);
  // 4 bytes for WIDE, 2 for NARROW and 4 for ID, packed without gaps.
  EXPECT_EQ(schema.length(), 10);
  create_table(file, "ODD", schema);
  Schema expected = schema;
  expected.table = "ODD";
  EXPECT_EQ(read_schema(file, "ODD"), expected);
  // The length read back stays 0, meaning that the fields alone decide it; a value of 10 here
  // would break the equality with the declared schema.
  EXPECT_EQ(read_schema(file, "ODD").record_length, 0);

  Table odd = file.table("ODD");
  Record r = odd.new_record();
  r["WIDE"] = 70000;  // the driver weighs all four bytes
  r["NARROW"] = -2;
  r["ID"] = 7;
  // 40000 would fit a four-byte LONG, but the stored two bytes reach only 32767, so the assignment
  // itself must throw and leave -2 for the check below.
  EXPECT_THROW(r["NARROW"] = 40000, std::out_of_range);
  odd.add(r);
  std::optional<Record> back = odd.get("BY_WIDE", 70000);
  ASSERT_TRUE(back);
  EXPECT_EQ((*back)["NARROW"].as_int(), -2);
  EXPECT_EQ((*back)["ID"].as_int(), 7);
}

TEST_F(Files, ListsItsTablesInByteOrder) {
  File file = create_file();
  EXPECT_TRUE(file.tables().empty());
  const Schema schema = Schema::from_json(R"({"fields": [{"name": "A", "type": "LONG"}]})");
  for (const char* name : {"orders", "Lines", "ARTICLES"}) create_table(file, name, schema);
  // Created as orders, Lines, ARTICLES, the tables are listed upper-cased and sorted, whatever the
  // order of creation.
  EXPECT_EQ(file.tables(), (std::vector<std::string>{"ARTICLES", "LINES", "ORDERS"}));
  EXPECT_TRUE(file.has_table("lines"));
  EXPECT_EQ(error_number([&] { create_table(file, "LINES", schema); }), errc::kAccessDenied);
  create_table(file, "LINES", schema, {.replace = true});
  file.remove("Lines");
  EXPECT_EQ(file.tables(), (std::vector<std::string>{"ARTICLES", "ORDERS"}));
  EXPECT_EQ(error_number([&] { (void)read_schema(file, "LINES"); }), errc::kTableNotFound);
}

TEST_F(Files, ACatalogListsNumbersAndCountsWithoutOpeningTables) {
  File file = create_file();
  const Schema schema = Schema::from_json(R"({"fields": [{"name": "A", "type": "LONG"}]})");
  for (const char* name : {"orders", "Lines"}) create_table(file, name, schema);
  Table lines = file.table("LINES");
  for (int i = 0; i < 3; ++i) {
    Record r = lines.new_record();
    lines.add(r);
  }
  const std::vector<TableEntry> catalog = file.catalog();
  ASSERT_EQ(catalog.size(), 2u);
  EXPECT_EQ(catalog[0].name, "LINES");
  // A number follows the order of creation, not the place in the list: orders was created first
  // and has number 1, though LINES sorts before it.
  EXPECT_EQ(catalog[0].number, 2u);
  EXPECT_EQ(catalog[0].records, 3u);
  EXPECT_EQ(catalog[1].name, "ORDERS");
  EXPECT_EQ(catalog[1].number, 1u);
  EXPECT_EQ(catalog[1].records, 0u);
  // The table lines is still open here with three records added, so the length reported must
  // already match the size on disk.
  EXPECT_EQ(file.length(), std::filesystem::file_size(file.path()));
}

TEST_F(Files, ATableNameIsTheFileAndTheTableAfterTheSeparator) {
  std::filesystem::create_directories(path("in") + "/!folder");
  struct Case {
    std::string text, file, table;
  };
  // Without an extension the file name gains .VLR, while shop.dat keeps its own; without a
  // separator the table is UNNAMED. The table's spelling is kept as given, not upper-cased.
  const Case cases[] = {
      {path("shop") + "\\!orders", path("shop") + ".VLR", "orders"},
      {path("shop.dat") + "\\!Caf\xC3\xA9", path("shop.dat"), "Caf\xC3\xA9"},
      {path("shop"), path("shop") + ".VLR", "UNNAMED"},
      // A separator that ends the name of a folder is part of the path.
      {path("in") + "\\!folder\\x\\!t", path("in") + "\\!folder\\x.VLR", "t"},
  };
  for (const Case& c : cases) {
    const TableName name = TableName::parse(c.text);
    EXPECT_EQ(name.file, c.file) << c.text;
    EXPECT_EQ(name.table, c.table) << c.text;
  }
  // A separator promises a table name, so nothing after it is refused rather than read as UNNAMED.
  EXPECT_THROW((void)TableName::parse(path("shop") + "\\!"), std::invalid_argument);
  EXPECT_THROW((void)TableName::parse(""), std::invalid_argument);
}

TEST_F(Files, OpeningAsksForAFileThatIsThere) {
  EXPECT_EQ(error_number([&] { (void)File::open(path("missing")); }), errc::kNotFound);
  platform::testing::write_whole_file(path("junk.vlr"), std::string(2048, 'x'));
  EXPECT_EQ(error_number([&] { (void)File::open(path("junk.vlr")); }), errc::kNotADataFile);
  EXPECT_EQ(File::open(path("new"), {.create = true}).path(), path("new") + ".VLR");
}

TEST_F(Files, AnEncipheredFileOpensOnlyWithItsOwnerPassword) {
  {
    // The handle goes at the end of the block, so the opens below do not meet the file still held
    // by this one.
    File file = File::open(path("secret"), {.create = true, .owner = "swordfish"});
    create_table(file, "T", Schema::from_json(R"({"fields": [{"name": "A", "type": "LONG"}]})"));
  }
  EXPECT_EQ(error_number([&] { (void)File::open(path("secret")); }), errc::kNotADataFile);
  EXPECT_EQ(error_number([&] { (void)File::open(path("secret"), {.owner = "tuna"}); }), errc::kNotADataFile);
  File file = File::open(path("secret"), {.owner = "swordfish"});
  EXPECT_EQ(file.tables(), std::vector<std::string>{"T"});
  // The bytes are read directly from disk under the completed name, past the File handle, so that
  // a name stored in plain text would show.
  EXPECT_EQ(platform::testing::read_whole_file(path("secret.VLR")).find("UNNAMED"), std::string::npos);
}

}  // namespace
}  // namespace vlr
