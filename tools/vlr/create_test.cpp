// vlr create from the schema vlr schema --json prints, and from a CSV file:
// a table made either way takes the rows and gives them back exactly.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "kinds_testing.h"
#include "platform/scratch_folder_testing.h"
#include "tool_testing.h"

namespace {

using vlrtool::testing::run_tool;
using vlrtool::testing::ToolRun;
using vlrtool::testing::without_record_numbers;

// Runs the tool on one data file, in a scratch folder made afresh for each test. The order of the
// members matters: folder_ and data_ are built from scratch_, so scratch_ has to be declared
// first.
class CreateTool : public ::testing::Test {
 protected:
  // input is what a command reads as its standard input when its source is given as -.
  ToolRun run(std::vector<std::string> args, const std::string& input = "") {
    return run_tool(std::move(args), folder_, nullptr, input);
  }
  std::string write(const std::string& name, const std::string& text) {
    platform::testing::write_whole_file(scratch_.file(name), text);
    return scratch_.file(name);
  }
  // Names a table inside the data file as path\!NAME, so one made.vlr can hold several tables.
  std::string table(const std::string& name) const { return data_ + "\\!" + name; }

  platform::testing::ScratchFolder scratch_;
  const std::string folder_ = scratch_.path();
  const std::string data_ = scratch_.file("made.vlr");
};

TEST_F(CreateTool, TheSchemaRoundTripsATableExactly) {
  ASSERT_EQ(vlrtool::testing::make_kinds_table(data_, "KINDS", true), 0);
  ToolRun schema = run({"schema", table("KINDS"), "--json"});
  ASSERT_EQ(schema.status, 0) << schema.err;
  ToolRun made = run({"create", table("COPY"), "--schema", write("kinds.json", schema.out)});
  ASSERT_EQ(made.status, 0) << made.err;
  std::string copied = schema.out;
  // The copy's schema may differ in the table name alone; 7 is the length of KINDS with its two
  // quotes.
  copied.replace(copied.find("\"KINDS\""), 7, "\"COPY\"");
  EXPECT_EQ(run({"schema", table("COPY"), "--json"}).out, copied);

  const std::string dumped = run({"dump", table("KINDS"), "--format", "csv"}).out;
  ToolRun imported = run({"import", table("COPY"), "--from", "-"}, dumped);
  EXPECT_EQ(imported.status, 0) << imported.err;
  // Reading through each key compares the order the keys give as well as the rows. Record numbers
  // are taken out because the copy may number its rows differently.
  for (const char* key : {"BY_ID", "BY_NAME", "BY_ZIP"}) {
    EXPECT_EQ(without_record_numbers(run({"dump", table("COPY"), "--format", "csv", "--key", key}).out),
              without_record_numbers(run({"dump", table("KINDS"), "--format", "csv", "--key", key}).out))
        << key;
  }
  // A second create under the same name has to be refused, even with the very same schema.
  ToolRun again = run({"create", table("COPY"), "--schema", scratch_.file("kinds.json")});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("a table of that name exists"), std::string::npos) << again.err;
  // The message must give the path of the bad entry within the JSON.
  ToolRun wrong = run({"create", table("BAD"), "--schema", write("bad.json", "{\"fields\": [{\"name\": \"A\", \"type\": \"LONGER\"}]}")});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.err.find("fields[0].type"), std::string::npos) << wrong.err;
}

TEST_F(CreateTool, AUserWithOnlyACsvGetsATable) {
  const std::string csv = write("cities.csv",
                                "code,name,population,founded,area\n"
                                "LON,London,8982000,0047-01-01,1572.03\n"
                                "SAO,S\xC3\xA3o Paulo,12325232,1554-01-25,1521.11\n"
                                "EIN,Eindhoven,235691,1232-01-01,88.92\n");
  ToolRun printed = run({"create", table("CITIES"), "--from", csv, "--key", "code", "--key", "-population,name", "--print"});
  ASSERT_EQ(printed.status, 0) << printed.err;
  EXPECT_EQ(printed.out,
            "{\n"
            "  \"table\": \"CITIES\",\n"
            "  \"collation\": \"BINARY\",\n"
            "  \"fields\": [\n"
            "    {\"name\": \"code\", \"type\": \"STRING\", \"size\": 3},\n"
            "    {\"name\": \"name\", \"type\": \"STRING\", \"size\": 9},\n"
            "    {\"name\": \"population\", \"type\": \"LONG\"},\n"
            "    {\"name\": \"founded\", \"type\": \"DATE\"},\n"
            "    {\"name\": \"area\", \"type\": \"DECIMAL\", \"size\": 4, \"decimals\": 2}\n"
            "  ],\n"
            "  \"memos\": [],\n"
            "  \"keys\": [\n"
            "    {\"name\": \"BY_code\", \"components\": [{\"field\": \"code\"}]},\n"
            "    {\n"
            "      \"name\": \"BY_population_name\",\n"
            "      \"components\": [{\"field\": \"population\", \"descending\": true}, {\"field\": \"name\"}]\n"
            "    }\n"
            "  ]\n"
            "}\n");
  EXPECT_FALSE(std::filesystem::exists(scratch_.file("made.VLR")));
  ToolRun made = run({"create", table("CITIES"), "--from", csv, "--key", "code", "--key", "-population,name"});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(run({"import", table("CITIES"), "--from", csv}).out, "3 records added\n");
  EXPECT_EQ(run({"dump", table("CITIES"), "--key", "BY_population_name", "--format", "csv"}).out,
            "record,code,name,population,founded,area\n"
            "3,SAO,S\xC3\xA3o Paulo,12325232,1554-01-25,1521.11\n"
            "2,LON,London,8982000,0047-01-01,1572.03\n"
            "4,EIN,Eindhoven,235691,1232-01-01,88.92\n");
  ToolRun duplicate = run({"import", table("CITIES"), "--from", "-"}, "code,name\nLON,Again\n");
  EXPECT_NE(duplicate.err.find("line 2: duplicate key"), std::string::npos) << duplicate.err;

  ToolRun unknown = run({"create", table("OTHER"), "--from", csv, "--key", "nope"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("--key nope: no column nope"), std::string::npos) << unknown.err;
  EXPECT_EQ(run({"create", table("OTHER")}).status, 2);
}

}  // namespace
