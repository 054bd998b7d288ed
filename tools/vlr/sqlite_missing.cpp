// The SQLite export of a vlr built without the SQLite library.
#include "sqlexport.h"

namespace vlrtool {

std::unique_ptr<SqlTarget> sqlite_target(const std::string&, std::string& problem) {
  problem = "this vlr was built without the SQLite library";
  return nullptr;
}

}  // namespace vlrtool
