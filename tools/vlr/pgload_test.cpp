// PostgreSQL's names for a table (in lower case unless asked otherwise),
// and vlr export --postgres, loading straight into a server the test starts
// itself: the rows must be the dump's, the same as the script loads, and a
// load that fails must leave nothing and show no password.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "export_testing.h"
#include "pgtable.h"
#include "postgres_testing.h"

namespace vlrtool::testing {
namespace {

// Each pair traces one rule of pg_lower_case_name. ORDER is folded first and found among the
// keywords as order, so it needs quotes; 2ND starts with a digit; the ã in São is no ASCII letter,
// so it stays as it is and forces quotes; a double quote inside a name is doubled.
TEST(PgNames, AreLowerCaseAndQuotedOnlyWhereNeeded) {
  const struct {
    const char* stored;
    const char* written;
  } cases[] = {
      {"CITIES", "cities"},         {"by_Population", "by_population"}, {"_ID2", "_id2"},
      {"record", "record"},         {"ORDER", "\"order\""},             {"Time", "\"time\""},
      {"2ND", "\"2nd\""},           {"São", "\"são\""},                 {"a b", "\"a b\""},
      {"x\"y", "\"x\"\"y\""},       {"cities.by_id", "\"cities.by_id\""}, {"", "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(pg_lower_case_name(c.stored), c.written) << c.stored;
}

// Both names fold to name, so prepare refuses them in lower case with a message that points to the
// option that helps. Stored as they are they differ, and the columns' default type comes out as
// bigint NOT NULL.
TEST(PgNames, TwoColumnsOneInLowerCaseAreRefusedUnlessAsIs) {
  SqlTable table;
  table.name = "T";
  table.columns.resize(2);
  table.columns[0].name = "Name";
  table.columns[1].name = "NAME";
  PgTable lower;
  EXPECT_NE(lower.prepare(table, PgNames::kLowerCase).find("--names as-is"), std::string::npos);
  PgTable as_is;
  EXPECT_EQ(as_is.prepare(table, PgNames::kAsIs), "");
  EXPECT_NE(as_is.create_table().find("\"Name\" bigint NOT NULL,\n  \"NAME\""), std::string::npos)
      << as_is.create_table();
}

// The rows of a table as COPY writes them, header in upper case as the
// dump names the columns (the record column stays as it is).
Rows rows_of(const PostgresServer& server, const std::string& database, const std::string& table) {
  // The order by record makes the result comparable row by row; COPY formats the CSV on the
  // server, so psql's own output options do not touch it.
  ToolRun rows = server.psql({"-d", database, "-c",
                              "COPY (SELECT * FROM " + table + " ORDER BY record) TO STDOUT WITH (FORMAT csv, HEADER)"});
  EXPECT_EQ(rows.status, 0) << rows.err;
  Rows out = parse_csv(rows.out);
  if (!out.empty()) {
    for (std::string& name : out[0]) {
      if (name == "record") continue;
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  return out;
}

// The row count, a space and one MD5 over all rows as text in record order, so two tables compare
// by a single line. For an empty table string_agg is NULL, which makes the whole answer NULL and
// the line empty.
std::string checksum(const PostgresServer& server, const std::string& database, const std::string& table) {
  ToolRun sum = server.psql({"-d", database, "-c",
                             "SELECT count(*) || ' ' || md5(string_agg(t::text, E'\\n' ORDER BY record)) FROM " +
                                 table + " t"});
  EXPECT_EQ(sum.status, 0) << sum.err;
  return sum.out;
}

// Starts a new server for each test, or skips the test when libpq or the server is lacking. Direct
// loads go into the database direct, while psql's default here is the database postgres, so both
// ways of loading can create the same table names without a clash.
class PostgresLoad : public ExportTool {
 protected:
  void SetUp() override {
    ExportTool::SetUp();
    if (!VLR_HAVE_LIBPQ) GTEST_SKIP() << "this vlr was built without libpq";
    if (!server_.start()) GTEST_SKIP() << "no PostgreSQL server for the test: " << server_.why();
    ASSERT_EQ(server_.psql({"-c", "CREATE DATABASE direct"}).status, 0);
  }

  PostgresServer server_;
};

TEST_F(PostgresLoad, LoadsTheRowsTheDumpShowsAndTheScriptLoads) {
  ToolRun load = run({"export", data_, "--postgres", server_.conninfo("direct")});
  ASSERT_EQ(load.status, 0) << load.err;
  EXPECT_EQ(load.out, "");
  const Rows loaded = rows_of(server_, "direct", "kinds");
  expect_same_rows(dump("KINDS"), loaded, {"LINE"});
  // The dump's first row is its header, hence one less.
  EXPECT_EQ(server_.psql({"-d", "direct", "-c", "SELECT count(*) FROM kinds"}).out,
            std::to_string(dump("KINDS").size() - 1) + "\n");
  // The PRIMARY KEY on record makes an index of its own, so the 4 are that one and three from
  // CREATE INDEX.
  EXPECT_EQ(server_.psql({"-d", "direct", "-c", "SELECT count(*) FROM pg_indexes WHERE tablename = 'kinds'"}).out,
            "4\n");
  EXPECT_EQ(server_.psql({"-d", "direct", "-c", "SELECT count(*) FROM empty"}).out, "0\n");

  // The script, with the same names, loads exactly the same rows.
  ToolRun script = run({"export", data_, "--sql", "postgres"});
  ASSERT_EQ(script.status, 0) << script.err;
  EXPECT_NE(script.out.find("CREATE TABLE kinds ("), std::string::npos);
  const std::string path = server_.folder() + "/kinds.sql";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(script.out.data(), 1, script.out.size(), f);
  std::fclose(f);
  ASSERT_EQ(server_.psql({"-f", path}).status, 0);
  // The script was run without -d, so its tables are in the database postgres. Checking the count
  // at the front of the sum first means that two empty answers cannot pass as equal.
  const std::string sum = checksum(server_, "postgres", "kinds");
  EXPECT_EQ(sum.substr(0, sum.find(' ')), std::to_string(loaded.size() - 1));
  EXPECT_EQ(checksum(server_, "direct", "kinds"), sum);
}

// A name written without quotes is folded by the server, so the query on kinds finds no table when
// KINDS was stored in capitals.
TEST_F(PostgresLoad, KeepsTheStoredNamesWhenAsked) {
  ToolRun load = run({"export", data_, "--postgres", server_.conninfo("direct"), "--names", "as-is", "--table", "KINDS"});
  ASSERT_EQ(load.status, 0) << load.err;
  EXPECT_EQ(server_.psql({"-d", "direct", "-c", "SELECT count(*) FROM \"KINDS\" WHERE \"ID\" > 0"}).status, 0);
  EXPECT_NE(server_.psql({"-d", "direct", "-c", "SELECT count(*) FROM kinds"}).status, 0);
}

TEST_F(PostgresLoad, AFailedLoadLeavesNothing) {
  // The second table cannot be made, after the first went in whole.
  ASSERT_EQ(server_.psql({"-d", "direct", "-c", "CREATE TABLE empty (x int)"}).status, 0);
  // The table empty made above collides with the folded name of EMPTY. By then kinds has its rows,
  // but within the same open transaction, so it goes too; to_regclass answers NULL for a table
  // that does not exist.
  ToolRun load = run({"export", data_, "--postgres", server_.conninfo("direct")});
  EXPECT_EQ(load.status, 1);
  EXPECT_NE(load.err.find("\"empty\" already exists"), std::string::npos) << load.err;
  EXPECT_EQ(server_.psql({"-d", "direct", "-c", "SELECT to_regclass('kinds') IS NULL"}).out, "t\n");
}

TEST_F(PostgresLoad, NamesNoPasswordWhenItCannotConnect) {
  const std::string secret = "Sekr3t-pass";
  // The first and third strings can be read and fail at the server, which accepts any password but
  // has no such database. The second ends in a word without an equals sign and the fourth never
  // closes its bracket, so read_password turns them down before any connection is tried.
  const struct {
    std::string conninfo;
    const char* says;
  } cases[] = {
      {server_.conninfo("nowhere") + " password=" + secret, "database \"nowhere\" does not exist"},
      {server_.conninfo() + " password=" + secret + " stray", "cannot be read"},
      {"postgresql://postgres:" + secret + "@/nowhere?host=" + server_.folder(), "does not exist"},
      // libpq's own word on this one quotes the whole URI.
      {"postgresql://postgres:" + secret + "@[::1/nowhere", "cannot be read"},
  };
  for (const auto& c : cases) {
    ToolRun load = run({"export", data_, "--postgres", c.conninfo});
    EXPECT_EQ(load.status, 1) << c.conninfo;
    EXPECT_NE(load.err.find(c.says), std::string::npos) << load.err;
    // Searching for just the front of the password also catches a message that quotes a piece of
    // it.
    EXPECT_EQ(load.err.find("Sekr3t"), std::string::npos) << load.err;
  }
}

TEST_F(PostgresLoad, AsksForOneTargetAndKnownNames) {
  // Status 2 marks a command line that is refused, unlike the 1 of a load that fails: two targets
  // at once, an unknown word for the names, and names asked for with SQLite.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"export", data_, "--postgres", server_.conninfo(), "--sql", "postgres"},
           {"export", data_, "--postgres", server_.conninfo(), "--names", "upper"},
           {"export", data_, "--sqlite", folder_ + "/x.db", "--names", "as-is"},
       }) {
    EXPECT_EQ(run(args).status, 2) << args[2] << " " << args[4];
  }
}

}  // namespace
}  // namespace vlrtool::testing
