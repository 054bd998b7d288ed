// vlr export as a PostgreSQL script, loaded by psql into a server the test
// starts itself: every row and every key's order must be the data file's.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "export_testing.h"
#include "postgres_testing.h"

namespace vlrtool::testing {
namespace {

TEST_F(ExportTool, AsAScriptThatPsqlLoads) {
  PostgresServer server;
  if (!server.start()) GTEST_SKIP() << "no PostgreSQL server for the test: " << server.why();
  // With as-is the tables keep their capitals, so the queries below must put the names in quotes.
  ToolRun script = run({"export", data_, "--sql", "postgres", "--names", "as-is"});
  ASSERT_EQ(script.status, 0) << script.err;
  const std::string path = server.folder() + "/kinds.sql";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(script.out.data(), 1, script.out.size(), f);
  std::fclose(f);
  // psql runs with ON_ERROR_STOP, so a statement that fails in the script gives a status other
  // than 0 instead of being passed over.
  ToolRun loaded = server.psql({"-f", path});
  ASSERT_EQ(loaded.status, 0) << loaded.err;
  ToolRun rows = server.psql({"-c", "COPY (SELECT * FROM \"KINDS\" ORDER BY \"record\") TO STDOUT WITH (FORMAT csv, HEADER)"});
  ASSERT_EQ(rows.status, 0) << rows.err;
  expect_same_rows(dump("KINDS"), parse_csv(rows.out), {"LINE"});
  // The server sorts the rows by the key's order and the result must match the dump read by that
  // key. Adding record as the last sort column settles the order of rows with equal keys.
  for (const KeyOrder& k : kinds_key_orders()) {
    ToolRun order = server.psql({"-c", std::string("SELECT \"record\" FROM \"KINDS\" ORDER BY ") + k.postgres_order +
                                           ", \"record\""});
    EXPECT_EQ(first_values(parse_csv(order.out), false), first_values(dump("KINDS", k.key))) << k.key << order.err;
  }
  // One of the 4 belongs to the PRIMARY KEY on record.
  EXPECT_EQ(server.psql({"-c", "SELECT count(*) FROM pg_indexes WHERE tablename = 'KINDS'"}).out, "4\n");
  EXPECT_EQ(server.psql({"-c", "SELECT count(*) FROM \"EMPTY\""}).out, "0\n");
}

}  // namespace
}  // namespace vlrtool::testing
