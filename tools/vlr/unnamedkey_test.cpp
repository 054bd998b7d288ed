// A table whose keys the data file keeps without a name (and with an empty
// one), as a host program may have written it: every reading command reads
// it, and the schema's JSON tells the two apart.
#include <gtest/gtest.h>

#include <cstring>

#include "entry/driver.h"
#include "host/blocks.h"
#include "host/recordlayout.h"
#include "platform/scratch_folder_testing.h"
#include "program/declare.h"
#include "tool_testing.h"

namespace vlrtool::testing {
namespace {

TEST(UnnamedKeys, EveryReadingCommandReadsTheTable) {
  platform::testing::ScratchFolder folder;
  const std::string data = folder.file("old.vlr");
  vlr::entry::vlr_library_start();
  {
    program::FileDeclaration d(data + "\\!OLD");
    d.option_bits(kOptionCreate);
    d.field({.label = "ID"});
    d.key({.name = "BY_ID", .components = {program::ascending(1)}});
    d.key({.name = "none", .components = {program::descending(1)}, .flags = kKeyDuplicates});
    d.key({.name = "", .components = {program::descending(1)}, .flags = kKeyDuplicates});
    program::DeclaredFile declared(d);
    declared.key(1)->name = nullptr;  // no text at all
    declared.key(1)->name_length = 0;
    ASSERT_EQ(declared.run(host::Op::kCreate).error, 0);
    ASSERT_EQ(declared.run(host::Op::kOpen, {}, {0x42}).error, 0);
    for (std::int32_t id : {7, 8}) {
      std::memcpy(declared.record(), &id, sizeof id);
      ASSERT_EQ(declared.run(host::Op::kAdd).error, 0);
    }
    ASSERT_EQ(declared.run(host::Op::kClose).error, 0);
  }
  const std::string table = data + "\\!OLD";
  const ToolRun count = run_tool({"count", table}, folder.path());
  EXPECT_EQ(count.status, 0) << count.err;
  EXPECT_NE(count.out.find('2'), std::string::npos) << count.out;
  const ToolRun dump = run_tool({"dump", table}, folder.path());
  EXPECT_EQ(dump.status, 0) << dump.err;
  EXPECT_NE(dump.out.find('8'), std::string::npos) << dump.out;
  const ToolRun text = run_tool({"schema", table}, folder.path());
  EXPECT_EQ(text.status, 0) << text.err;
  const ToolRun json = run_tool({"schema", table, "--json"}, folder.path());
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find(R"({"components": [{"field": "ID", "descending": true}], "flags": ["duplicates"]})"),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find(R"({"name": "", "components": [{"field": "ID", "descending": true}], "flags": ["duplicates"]})"),
            std::string::npos)
      << json.out;
}

}  // namespace
}  // namespace vlrtool::testing
