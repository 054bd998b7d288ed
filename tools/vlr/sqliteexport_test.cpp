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

}  // namespace
}  // namespace vlrtool::testing
