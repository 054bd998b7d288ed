// Data files and the schemas their tables store, on real files.
#include "vellanor/file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "api/api_testing.h"
#include "api/drivercalls.h"
#include "api/schema_testing.h"
#include "host/blocks.h"
#include "host/recordlayout.h"
#include "platform/scratch_folder_testing.h"
#include "program/declare.h"
#include "vellanor/error.h"
#include "vellanor/record.h"
#include "vellanor/table.h"

namespace vlr::api {
namespace {

using api::testing::error_number;

// Each test has a scratch folder of its own. The default path has no extension, so the file made
// is data.VLR, and it is on disk only once a table has been created.
class Files : public ::testing::Test {
 protected:
  platform::testing::ScratchFolder folder_;
  std::string path(const std::string& name = "data") const { return folder_.file(name); }
  File create_file() { return File::open(path(), {.create = true}); }
};

TEST_F(Files, ATableCreatedFromASchemaStoresThatSchema) {
  File file = create_file();
  const Schema schema = api::testing::every_kind_schema();
  create_table(file, "everything", schema);
  Schema expected = schema;
  expected.fields[16].dimensions = {4};  // the file keeps an array's elements as one count
  // The two reads spell the name in other cases than the create did, and must still find the same
  // table.
  EXPECT_EQ(read_schema(file, "Everything"), expected);
  EXPECT_EQ(read_schema(file, "EVERYTHING").to_json(), expected.to_json());
}

TEST_F(Files, TheFileKeepsOneNamePerFieldAndTheNumberOfElements) {
  File file = create_file();
  Schema schema = Schema::from_json(R"({"fields": [
      {"name": "ID", "type": "LONG", "external_name": "CUSTOMER_ID"},
      {"name": "M", "type": "BYTE", "dimensions": [2, 3]}]})");
  create_table(file, "T", schema);
  const Schema read = read_schema(file, "T");
  // Of the two names the external one is stored, and it comes back as the field's own name; "ID"
  // is lost.
  EXPECT_EQ(read.fields[0].name, "CUSTOMER_ID");
  EXPECT_EQ(read.fields[0].external_name, "");
  // Two by three elements come back as a single dimension of 6.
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
  // The size is written out because it differs from the two bytes a USHORT has.
  EXPECT_NE(schema.to_json().find(R"({"name": "WIDE", "type": "USHORT", "size": 4})"), std::string::npos);
  // The declared sizes count, not those of the types: 4 + 2 + 4.
  EXPECT_EQ(schema.length(), 10);
  create_table(file, "ODD", schema);
  Schema expected = schema;
  expected.table = "ODD";
  EXPECT_EQ(read_schema(file, "ODD"), expected);
  EXPECT_EQ(read_schema(file, "ODD").record_length, 0);

  Table odd = file.table("ODD");
  Record r = odd.new_record();
  // A USHORT ends at 65535; cut to its two bytes, 70000 would become 4464.
  r["WIDE"] = 70000;  // the driver weighs all four bytes
  r["NARROW"] = -2;
  r["ID"] = 7;
  // Two signed bytes end at 32767. The refused value must leave the field as it was, which the -2
  // read back below confirms.
  EXPECT_THROW(r["NARROW"] = 40000, std::out_of_range);
  odd.add(r);
  std::optional<Record> back = odd.get("BY_WIDE", 70000);
  ASSERT_TRUE(back);
  EXPECT_EQ((*back)["NARROW"].as_int(), -2);
  EXPECT_EQ((*back)["ID"].as_int(), 7);
}

// A table made by a host program whose keys the file keeps without a name
// and with an empty one, as older definitions do; two records.
void make_table_with_unnamed_keys(const std::string& path) {
  program::FileDeclaration d(path + "\\!OLD");
  d.option_bits(kOptionCreate);
  d.field({.label = "ID"});
  d.field({.label = "CODE", .type = host::type::kString, .element_size = 4});
  // Components name fields by item number, counted from 1: ID is 1 and CODE is 2.
  d.key({.name = "BY_ID", .components = {program::ascending(1)}});
  // This name is only a placeholder, taken away below before the table is created.
  d.key({.name = "unnamed", .components = {program::ascending(2)}, .flags = kKeyDuplicates});
  d.key({.name = "", .components = {program::descending(1)}});
  api::Statements statements(d, path, "OLD");
  program::DeclaredFile& declared = statements.declared();
  // Keys are counted from 0 here, so this is the key on CODE. The change has to come after the
  // declaration is built and before kCreate stores the definition.
  declared.key(1)->name = nullptr;  // the host gives no text at all
  declared.key(1)->name_length = 0;
  statements.run(host::Op::kCreate);
  // 0x42 opens for reading and writing, shared with everyone.
  statements.run(host::Op::kOpen, {}, {0x42});
  // The codes run against the IDs, so that a walk by one key cannot pass for a walk by the other.
  for (const auto& [id, code] : {std::pair{7, "BBBB"}, std::pair{8, "AAAA"}}) {
    // ID fills bytes 0 to 3 of the record and CODE bytes 4 to 7. The text is copied without its
    // closing NUL, for which the field has no room.
    std::memcpy(declared.record(), &id, 4);
    std::memcpy(declared.record() + 4, code, 4);
    statements.run(host::Op::kAdd);
  }
}

TEST_F(Files, ATableWhoseKeysTheFileKeepsWithoutNamesOpens) {
  // The helper's statements close the table when it returns, before the file is opened again here.
  make_table_with_unnamed_keys(path());
  File file = File::open(path(), {.access = Access::kReadOnly});
  Table table = file.table("OLD");
  EXPECT_EQ(table.size(), 2u);
  const Schema& schema = table.schema();
  ASSERT_EQ(schema.keys.size(), 3u);
  // The three keys cover a name, no name and an empty name, in that order. Only the flag tells the
  // last two apart, as both read back as empty text.
  EXPECT_FALSE(schema.keys[0].unnamed);
  EXPECT_TRUE(schema.keys[1].unnamed);
  EXPECT_EQ(schema.keys[1].name, "");
  EXPECT_FALSE(schema.keys[2].unnamed);  // empty, not absent
  EXPECT_EQ(schema.keys[2].name, "");
  // The schema an open table carries and the one read on its own must agree, the missing name
  // included.
  EXPECT_EQ(read_schema(file, "OLD"), schema);
  // The JSON leaves an absent name out and writes an empty one.
  const std::string json = schema.to_json();
  EXPECT_NE(json.find(R"({"components": [{"field": "CODE"}], "flags": ["duplicates"]})"), std::string::npos) << json;
  EXPECT_NE(json.find(R"({"name": "", "components": [{"field": "ID", "descending": true}]})"), std::string::npos)
      << json;
  // Walks through the named key; a new table still needs every key named.
  std::vector<std::int64_t> ids;
  // Backward by ID gives 8 before 7, the reverse of the order the records were added in.
  for (const Record& r : table.by_key("BY_ID").backward()) ids.push_back(r["ID"].as_int());
  EXPECT_EQ(ids, (std::vector<std::int64_t>{8, 7}));
  try {
    (void)Schema::from_json(json);
    ADD_FAILURE() << "a schema with an unnamed key was taken for a new table";
  } catch (const SchemaError& e) {
    // The path must point to the key on CODE, at index 1 counted from 0, whose name the JSON
    // leaves out.
    EXPECT_EQ(e.path(), "keys[1].name");
  }
}

TEST_F(Files, ListsItsTablesInByteOrder) {
  File file = create_file();
  // No file is on disk yet, and the list is empty rather than an error.
  EXPECT_TRUE(file.tables().empty());
  const Schema schema = Schema::from_json(R"({"fields": [{"name": "A", "type": "LONG"}]})");
  // Made out of order and in mixed case, so that the sorting and the folding both show in the
  // list.
  for (const char* name : {"orders", "Lines", "ARTICLES"}) create_table(file, name, schema);
  EXPECT_EQ(file.tables(), (std::vector<std::string>{"ARTICLES", "LINES", "ORDERS"}));
  EXPECT_TRUE(file.has_table("lines"));
  // The name is compared folded, so the table made as "Lines" stands in the way until replace is
  // given.
  EXPECT_EQ(error_number([&] { create_table(file, "LINES", schema); }), errc::kAccessDenied);
  create_table(file, "LINES", schema, {.replace = true});
  file.remove("Lines");
  EXPECT_EQ(file.tables(), (std::vector<std::string>{"ARTICLES", "ORDERS"}));
  EXPECT_EQ(error_number([&] { (void)read_schema(file, "LINES"); }), errc::kTableNotFound);
}

TEST_F(Files, ACatalogListsNumbersAndCountsWithoutOpeningTables) {
  File file = create_file();
  const Schema schema = Schema::from_json(R"({"fields": [{"name": "A", "type": "LONG"}]})");
  // Numbers follow the order of creation while the list follows the names, so ORDERS is number 1
  // but comes second.
  for (const char* name : {"orders", "Lines"}) create_table(file, name, schema);
  Table lines = file.table("LINES");
  for (int i = 0; i < 3; ++i) {
    Record r = lines.new_record();
    lines.add(r);
  }
  // The table is still open in this process while the catalogue is read, and its three new records
  // must be counted.
  const std::vector<TableEntry> catalog = file.catalog();
  ASSERT_EQ(catalog.size(), 2u);
  EXPECT_EQ(catalog[0].name, "LINES");
  EXPECT_EQ(catalog[0].number, 2u);
  EXPECT_EQ(catalog[0].records, 3u);
  EXPECT_EQ(catalog[1].name, "ORDERS");
  EXPECT_EQ(catalog[1].number, 1u);
  EXPECT_EQ(catalog[1].records, 0u);
  EXPECT_EQ(file.length(), std::filesystem::file_size(file.path()));
}

TEST_F(Files, ATableNameIsTheFileAndTheTableAfterTheSeparator) {
  // The folder has to exist, as its name begins with the separator's second character and the last
  // case below depends on it.
  std::filesystem::create_directories(path("in") + "/!folder");
  struct Case {
    std::string text, file, table;
  };
  // A file without an extension gets .VLR and one with an extension keeps it. The table's name
  // keeps its case, and a text without a separator names the table UNNAMED.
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
  // A separator with nothing after it is refused, unlike a text with no separator at all.
  EXPECT_THROW((void)TableName::parse(path("shop") + "\\!"), std::invalid_argument);
  EXPECT_THROW((void)TableName::parse(""), std::invalid_argument);
  File file = create_file();
  // The length of 3 keeps the NUL inside the text; without it the name would end at "A" and be a
  // valid one.
  EXPECT_THROW((void)file.has_table(std::string("A\0B", 3)), std::invalid_argument);
}

TEST_F(Files, OpeningAsksForAFileThatIsThere) {
  EXPECT_EQ(error_number([&] { (void)File::open(path("missing")); }), errc::kNotFound);
  // This file exists, so the open gets past the first check and fails on reading the table list.
  platform::testing::write_whole_file(path("junk.vlr"), std::string(2048, 'x'));
  EXPECT_EQ(error_number([&] { (void)File::open(path("junk.vlr")); }), errc::kNotADataFile);
  // The path comes back completed although nothing has been written yet.
  EXPECT_EQ(File::open(path("new"), {.create = true}).path(), path("new") + ".VLR");
}

TEST_F(Files, AnEncipheredFileOpensOnlyWithItsOwnerPassword) {
  {
    File file = File::open(path("secret"), {.create = true, .owner = "swordfish"});
    // A table is needed, as opening with create alone writes no file for the later opens to be
    // refused on.
    create_table(file, "T", Schema::from_json(R"({"fields": [{"name": "A", "type": "LONG"}]})"));
  }
  // A missing password and a wrong one give the same error as a file of junk, so a caller cannot
  // tell the cases apart by number.
  EXPECT_EQ(error_number([&] { (void)File::open(path("secret")); }), errc::kNotADataFile);
  EXPECT_EQ(error_number([&] { (void)File::open(path("secret"), {.owner = "tuna"}); }), errc::kNotADataFile);
  File file = File::open(path("secret"), {.owner = "swordfish"});
  EXPECT_EQ(file.tables(), std::vector<std::string>{"T"});
  // Searches the bytes on disk, past the driver, where this name must not stand in plain text.
  EXPECT_EQ(platform::testing::read_whole_file(path("secret.VLR")).find("UNNAMED"), std::string::npos);
}

}  // namespace
}  // namespace vlr::api
