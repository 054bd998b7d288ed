// vlr export --postgres CONNINFO: the tables go straight into a running
// PostgreSQL server through libpq, in one transaction: BEGIN, then per
// table its CREATE TABLE, its rows as COPY data in CSV form and its
// indexes, and COMMIT at the end. A failure anywhere closes the connection
// without the COMMIT, so the server keeps nothing. The server reads COPY
// data by the protocol, where a text holding a line \. is data like any
// other, so every row goes through COPY.
//
// The connection string is the user's: it reaches libpq's connect and
// nothing else (no SQL is made of it), and since it may hold a password,
// no message repeats it or libpq's reading of it.
#include <libpq-fe.h>

#include <memory>
#include <string>
#include <vector>

#include "pgtable.h"
#include "sqlexport.h"

namespace vlrtool {
namespace {

struct ConnectionCloser {
  void operator()(PGconn* c) const { PQfinish(c); }
};
struct ResultClearer {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Connection = std::unique_ptr<PGconn, ConnectionCloser>;
using Result = std::unique_ptr<PGresult, ResultClearer>;

// The password the connection string gives, if any, and whether libpq can
// read it at all.
bool read_password(const std::string& conninfo, std::string& password) {
  char* ignored = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &ignored);
  PQfreemem(ignored);  // it may quote a piece of the password
  if (options == nullptr) return false;
  for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    if (std::string(o->keyword) == "password" && o->val != nullptr) password = o->val;
  }
  PQconninfoFree(options);
  return true;
}

// libpq's or the server's message, on one line, without the password.
std::string message(const std::string& text, const std::string& password) {
  std::string out = text;
  if (!password.empty()) {
    for (std::size_t at = out.find(password); at != std::string::npos; at = out.find(password, at + 3)) {
      out.replace(at, password.size(), "***");
    }
  }
  std::string line;
  for (char c : out) {
    const bool space = c == '\n' || c == '\t' || c == ' ';
    if (!space || (!line.empty() && line.back() != ' ')) line += space ? ' ' : c;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

class PostgresLoad : public SqlTarget {
 public:
  PostgresLoad(Connection connection, std::string password, PgNames names)
      : connection_(std::move(connection)), password_(std::move(password)), names_(names) {}

  std::string begin() { return command("BEGIN"); }

  std::string begin_table(const SqlTable& table) override {
    if (std::string problem = table_.prepare(table, names_); !problem.empty()) return problem;
    if (std::string problem = command(table_.create_table()); !problem.empty()) return problem;
    Result copy(PQexec(connection_.get(), table_.copy_from_stdin().c_str()));
    if (PQresultStatus(copy.get()) != PGRES_COPY_IN) return server_problem();
    return {};
  }

  std::string add_row(const std::vector<SqlValue>& row) override {
    if (std::string problem = table_.copy_line(row, line_); !problem.empty()) return problem;
    if (PQputCopyData(connection_.get(), line_.data(), static_cast<int>(line_.size())) != 1) return server_problem();
    return {};
  }

  std::string end_table() override {
    if (PQputCopyEnd(connection_.get(), nullptr) != 1) return server_problem();
    std::string problem;
    while (PGresult* r = PQgetResult(connection_.get())) {
      Result result(r);
      if (problem.empty() && PQresultStatus(r) != PGRES_COMMAND_OK) problem = server_problem(r);
    }
    if (!problem.empty()) return problem;
    for (const std::string& index : table_.create_indexes()) {
      if (problem = command(index); !problem.empty()) return problem;
    }
    return {};
  }

  // Named in the tool's message as PostgreSQL already.
  std::string finish() override {
    Result result(PQexec(connection_.get(), "COMMIT"));
    if (PQresultStatus(result.get()) == PGRES_COMMAND_OK) return {};
    return message(PQerrorMessage(connection_.get()), password_);
  }

 private:
  std::string command(const std::string& sql) {
    Result result(PQexec(connection_.get(), sql.c_str()));
    return PQresultStatus(result.get()) == PGRES_COMMAND_OK ? std::string() : server_problem(result.get());
  }

  std::string server_problem(const PGresult* result = nullptr) const {
    const char* text = result != nullptr ? PQresultErrorMessage(result) : "";
    if (text == nullptr || *text == '\0') text = PQerrorMessage(connection_.get());
    return "PostgreSQL: " + message(text, password_);
  }

  Connection connection_;
  std::string password_;
  PgNames names_;
  PgTable table_;
  std::string line_;
};

}  // namespace

std::unique_ptr<SqlTarget> postgres_load_target(const std::string& conninfo, PgNames names, std::string& problem) {
  std::string password;
  if (!read_password(conninfo, password)) {
    problem = "the connection string cannot be read (key=value words, or a postgresql:// URI)";
    return nullptr;
  }
  Connection connection(PQconnectdb(conninfo.c_str()));
  if (connection == nullptr) {
    problem = "no memory for a PostgreSQL connection";
    return nullptr;
  }
  if (PQstatus(connection.get()) != CONNECTION_OK) {
    problem = "cannot connect: " + message(PQerrorMessage(connection.get()), password);
    return nullptr;
  }
  if (PQsetClientEncoding(connection.get(), "UTF8") != 0) {
    problem = message(PQerrorMessage(connection.get()), password);
    return nullptr;
  }
  auto load = std::make_unique<PostgresLoad>(std::move(connection), std::move(password), names);
  if (problem = load->begin(); !problem.empty()) return nullptr;
  return load;
}

}  // namespace vlrtool
