// vlr export into a real SQLite database, read back with the SQLite
// library: every row and every key's order must be the data file's.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <charconv>
#include <filesystem>
#include <string>
#include <vector>

#include "export_testing.h"
#include "fieldtext.h"
#include "vellanor/vellanor.h"

namespace vlrtool::testing {
namespace {

// Rows of a query, the column names first, every value as text (NULL as
// an empty text, a BLOB in base64, a float in full).
Rows sqlite_rows(sqlite3* db, const std::string& query) {
  Rows rows;
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  if (statement == nullptr) return rows;
  const int columns = sqlite3_column_count(statement);
  rows.emplace_back();
  for (int c = 0; c < columns; ++c) rows.back().push_back(sqlite3_column_name(statement, c));
  while (sqlite3_step(statement) == SQLITE_ROW) {
    rows.emplace_back();
    for (int c = 0; c < columns; ++c) {
      switch (sqlite3_column_type(statement, c)) {
        case SQLITE_NULL: rows.back().push_back(""); break;
        case SQLITE_FLOAT: {
          char buffer[64];
          auto end = std::to_chars(buffer, buffer + sizeof buffer, sqlite3_column_double(statement, c)).ptr;
          std::string text(buffer, end);
          rows.back().push_back(text == "inf" ? "Infinity" : text == "-inf" ? "-Infinity" : text);
          break;
        }
        case SQLITE_BLOB: {
          const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, c));
          rows.back().push_back(vlrtool::base64_encode(
              std::string(bytes == nullptr ? "" : bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement, c)))));
          break;
        }
        default:
          rows.back().push_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, c)));
      }
    }
  }
  sqlite3_finalize(statement);
  return rows;
}

TEST_F(ExportTool, IntoSqliteThroughTheLibrary) {
  const std::string database = folder_ + "/out.db";
  ToolRun exported = run({"export", data_, "--sqlite", database});
  ASSERT_EQ(exported.status, 0) << exported.err;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  expect_same_rows(dump("KINDS"), sqlite_rows(db, "SELECT * FROM \"KINDS\" ORDER BY \"record\""), {"LINE"});
  EXPECT_EQ(sqlite_rows(db, "SELECT count(*) FROM \"EMPTY\"")[1][0], "0");
  for (const KeyOrder& k : kinds_key_orders()) {
    const std::string query = std::string("SELECT \"record\" FROM \"KINDS\" INDEXED BY \"KINDS.") + k.key +
                              "\" ORDER BY " + k.sqlite_order + ", \"record\"";
    EXPECT_EQ(first_values(sqlite_rows(db, query)), first_values(dump("KINDS", k.key))) << k.key;
  }
  EXPECT_EQ(sqlite_rows(db, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'KINDS'")[1][0],
            "3");
  sqlite3_close(db);

  // A second export of the same tables leaves the database as it was.
  ToolRun again = run({"export", data_, "--sqlite", database, "--table", "EMPTY"});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("table \"EMPTY\" already exists"), std::string::npos) << again.err;
  // A failed export into a new database leaves no file behind.
  EXPECT_EQ(run({"export", data_, "--sqlite", folder_ + "/none.db", "--table", "NOPE"}).status, 1);
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/none.db"));
}

// A stored number that is no date or no time is exported as that number,
// as vlr dump shows it, and the rest of the file with it.
TEST_F(ExportTool, ANumberThatIsNoDateGoesIntoSqliteAsThatNumber) {
  const std::string odd = folder_ + "/odd.vlr";
  {
    vlr::File file = vlr::File::open(odd, {.create = true});
    vlr::Table t = file.create("ODD", vlr::Schema::from_json(
        R"({"fields": [{"name": "D", "type": "DATE"}, {"name": "T", "type": "TIME"}]})"));
    for (const auto& [d, time] : {std::pair{20261345, 9000000}, std::pair{20261222, 1}}) {
      vlr::Record r = t.new_record();
      r["D"] = d;
      r["T"] = time;
      t.add(r);
    }
  }
  const std::string database = folder_ + "/odd.db";
  ToolRun exported = run({"export", odd, "--sqlite", database});
  ASSERT_EQ(exported.status, 0) << exported.err;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  const Rows rows = sqlite_rows(db, "SELECT \"D\", \"T\", typeof(\"D\") FROM \"ODD\" ORDER BY \"record\"");
  sqlite3_close(db);
  EXPECT_EQ(rows, (Rows{{"D", "T", "typeof(\"D\")"}, {"20261345", "9000000", "integer"},
                        {"2026-12-22", "00:00:00.00", "text"}}));
}

}  // namespace
}  // namespace vlrtool::testing
