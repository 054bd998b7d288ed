// The direct PostgreSQL load of a vlr built without libpq.
#include "sqlexport.h"

namespace vlrtool {

std::unique_ptr<SqlTarget> postgres_load_target(const std::string&, PgNames, std::string& problem) {
  problem = "this vlr was built without libpq; export --sql postgres and load the script with psql";
  return nullptr;
}

}  // namespace vlrtool
