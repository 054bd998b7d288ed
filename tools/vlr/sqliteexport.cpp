// The SQLite export: one transaction over the whole export, a prepared
// insert per table whose values are bound, the indexes made after the rows.
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>

#include "sqlexport.h"

namespace vlrtool {
namespace {


// INTEGER PRIMARY KEY makes the record number SQLite's own rowid. DATE and TIME are the types
// without NOT NULL, so those columns can take a null.
std::string column_type(const SqlColumn& c) {
  switch (c.type) {
    case SqlType::kRecordNumber: return "INTEGER PRIMARY KEY";
    case SqlType::kInteger: return "INTEGER NOT NULL";
    case SqlType::kBoolean: return "BOOLEAN NOT NULL";
    case SqlType::kReal: return "REAL NOT NULL";
    case SqlType::kDecimal:
      // A DECIMAL column has numeric affinity, so SQLite may turn a long digit string into a
      // rounded float; TEXT keeps the digits as they are.
      if (c.precision > kSqliteExactDigits) return "TEXT NOT NULL";
      return "DECIMAL(" + std::to_string(c.precision) + "," + std::to_string(c.scale) + ") NOT NULL";
    case SqlType::kText: return "TEXT NOT NULL";
    case SqlType::kDate: return "DATE";
    case SqlType::kTime: return "TIME";
    case SqlType::kBlob: return "BLOB NOT NULL";
  }
  return "BLOB";
}

// Calls must come in the order begin, then begin_table, add_row for each row and end_table for
// each table, then finish. The insert statement lives from begin_table to end_table. The object
// owns the connection, and destroying it without a successful finish undoes the export.
class SqliteTarget : public SqlTarget {
 public:
  SqliteTarget(sqlite3* db, std::string path, bool created) : db_(db), path_(std::move(path)), created_(created) {}
  ~SqliteTarget() override {
    // The statement goes first because sqlite3_close refuses a connection with open statements;
    // finalizing a null one does nothing. The file is removed only after the close, and only if it
    // was not there before this export.
    sqlite3_finalize(insert_);
    if (!finished_) (void)exec("ROLLBACK");
    sqlite3_close(db_);
    if (!finished_ && created_) {
      std::error_code ignored;
      std::filesystem::remove(path_, ignored);
    }
  }

  // IMMEDIATE asks for the write lock now, so a database that another writer holds is reported
  // before any table is begun.
  std::string begin() { return exec("BEGIN IMMEDIATE"); }

  std::string begin_table(const SqlTable& table) override {
    // Kept because end_table needs the columns and indexes after the rows are in.
    table_ = table;
    std::string create = "CREATE TABLE " + quote_identifier(table.name) + " (";
    std::string insert = "INSERT INTO " + quote_identifier(table.name) + " (";
    std::string values = ") VALUES (";
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
      const std::string name = quote_identifier(table.columns[i].name);
      const char* comma = i == 0 ? "" : ", ";
      create += comma + name + " " + column_type(table.columns[i]);
      insert += comma + name;
      // Parameters are numbered from 1 in column order: two columns give VALUES (?1, ?2).
      values += comma + std::string("?") + std::to_string(i + 1);
    }
    // The table must exist before the insert is prepared, as SQLite resolves its name then. A
    // table of the same name makes this step fail.
    if (std::string problem = exec(create + ")"); !problem.empty()) return problem;
    const std::string statement = insert + values + ")";
    if (sqlite3_prepare_v2(db_, statement.c_str(), -1, &insert_, nullptr) != SQLITE_OK) return sqlite3_errmsg(db_);
    return {};
  }

  // The row must hold one value per column, in column order. sqlite3_reset keeps old bindings, so
  // a shorter row would repeat values from the row before.
  std::string add_row(const std::vector<SqlValue>& row) override {
    for (std::size_t i = 0; i < row.size(); ++i) {
      const int at = static_cast<int>(i) + 1;
      const SqlValue& v = row[i];
      switch (v.kind) {
        case SqlValue::kNull: sqlite3_bind_null(insert_, at); break;
        case SqlValue::kInteger: sqlite3_bind_int64(insert_, at, v.integer); break;
        case SqlValue::kReal: sqlite3_bind_double(insert_, at, v.real); break;
        case SqlValue::kText:
          sqlite3_bind_text64(insert_, at, v.text.data(), v.text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
          break;
        case SqlValue::kBlob: sqlite3_bind_blob64(insert_, at, v.text.data(), v.text.size(), SQLITE_TRANSIENT); break;
      }
    }
    const int stepped = sqlite3_step(insert_);
    // Needed before the next row can be bound. After a failed step it returns that step's error
    // again, so sqlite3_errmsg still describes it.
    sqlite3_reset(insert_);
    return stepped == SQLITE_DONE ? std::string() : std::string(sqlite3_errmsg(db_));
  }

  std::string end_table() override {
    sqlite3_finalize(insert_);
    // Keeps the destructor from finalizing the same statement twice.
    insert_ = nullptr;
    // A unique index over duplicate values fails here, not in add_row.
    for (const SqlIndex& index : table_.indexes) {
      std::string create = std::string(index.unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") +
                           quote_identifier(table_.name + "." + index.key) + " ON " + quote_identifier(table_.name) + " (";
      for (std::size_t i = 0; i < index.parts.size(); ++i) {
        const SqlIndexPart& part = index.parts[i];
        if (i > 0) create += ", ";
        create += quote_identifier(table_.columns[static_cast<std::size_t>(part.column)].name);
        if (part.no_case) create += " COLLATE NOCASE";
        if (part.descending) create += " DESC";
      }
      create += ")";
      // Makes a partial index, which holds only the rows that meet the condition.
      if (index.omits_empty) create += " WHERE " + entry_condition(table_, index);
      if (std::string problem = exec(create); !problem.empty()) return "key " + index.key + ": " + problem;
    }
    return {};
  }

  std::string finish() override {
    std::string problem = exec("COMMIT");
    // Stays false when COMMIT fails, which leaves the rollback to the destructor.
    finished_ = problem.empty();
    return problem;
  }

 private:
  std::string exec(const std::string& statement) {
    char* message = nullptr;
    if (sqlite3_exec(db_, statement.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return {};
    std::string problem = message != nullptr ? message : sqlite3_errmsg(db_);
    // SQLite allocated the message, so it is freed here, after problem has copied it.
    sqlite3_free(message);
    return problem;
  }

  sqlite3* db_;
  std::string path_;
  bool created_;
  bool finished_ = false;
  sqlite3_stmt* insert_ = nullptr;
  SqlTable table_;
};

}  // namespace

std::unique_ptr<SqlTarget> sqlite_target(const std::string& path, std::string& problem) {
  std::error_code error;
  // Asked before opening, since SQLITE_OPEN_CREATE may make the file.
  const bool existed = std::filesystem::exists(path, error);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    problem = db != nullptr ? sqlite3_errmsg(db) : "cannot be opened";
    // SQLite usually hands back a handle even when opening fails, and it must be closed all the
    // same.
    sqlite3_close(db);
    return nullptr;
  }
  auto target = std::make_unique<SqliteTarget>(db, path, !existed);
  problem = target->begin();
  // Returning destroys target, which closes the connection and removes a newly made file.
  if (!problem.empty()) return nullptr;
  return target;
}

}  // namespace vlrtool
