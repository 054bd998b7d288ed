// A PostgreSQL server of a test's own: initdb into a temporary folder, a
// Unix socket in that folder and no network listener, stopped and removed
// when the object goes. Run as root, the server and psql run as the
// unprivileged user nobody, as PostgreSQL requires.
#pragma once

#include <string>
#include <vector>

#include "tool_testing.h"

namespace vlrtool::testing {

class PostgresServer {
 public:
  PostgresServer() = default;
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // False, with why() saying so, when PostgreSQL is not installed or the
  // server does not start.
  bool start();
  const std::string& why() const { return why_; }
  // A folder the server's user can read, for scripts.
  const std::string& folder() const { return folder_; }

  // libpq's connection string for a database of the server.
  std::string conninfo(const std::string& database = "postgres") const;

  // psql on the test's database with these arguments (-X, ON_ERROR_STOP
  // and unaligned tuples-only output are given).
  ToolRun psql(const std::vector<std::string>& args) const;

 private:
  ToolRun run(const std::vector<std::string>& command) const;

  std::string bin_;
  std::string folder_;
  std::string data_;
  bool running_ = false;
  std::string why_;
};

}  // namespace vlrtool::testing
