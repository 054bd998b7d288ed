// What the export tests share: a data file with the KINDS table (records
// whose key values tie, and a memo holding a line that reads \.) and an
// empty table, and the comparison of exported rows and key orders with
// what vlr dump shows.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/scratch_folder_testing.h"
#include "tool_testing.h"

namespace vlrtool::testing {

using Rows = std::vector<std::vector<std::string>>;

Rows parse_csv(const std::string& text);

// Compares rows by column name: every exported column must be a dumped one
// with the same values (the same text, number, bytes, boolean or time), and
// every dumped column but the overlays must be exported.
void expect_same_rows(const Rows& dumped, const Rows& exported, const std::vector<std::string>& overlays);

// The first values of the rows (after the header when there is one): the
// record numbers.
std::vector<std::string> first_values(const Rows& rows, bool header = true);

// How SQL orders by each key of KINDS.
struct KeyOrder {
  const char* key;
  const char* sqlite_order;
  const char* postgres_order;
};
const std::vector<KeyOrder>& kinds_key_orders();

class ExportTool : public ::testing::Test {
 protected:
  void SetUp() override;

  ToolRun run(std::vector<std::string> args) { return run_tool(std::move(args), folder_); }
  // The table's records as vlr dump writes them in CSV, in the key's order.
  Rows dump(const std::string& table, const std::string& key = "");

  platform::testing::ScratchFolder scratch_;
  const std::string folder_ = scratch_.path();
  const std::string data_ = scratch_.file("kinds.vlr");
};

}  // namespace vlrtool::testing
