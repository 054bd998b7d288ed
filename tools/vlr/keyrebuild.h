// Building every key of some tables of a data file through the library, for
// commands that wrote the file below it (vlr recover). This header names
// nothing of the library, so that such commands can include it beside the
// driver's own headers.
#pragma once

#include <string>
#include <vector>

namespace vlrtool {

// Opens path exclusively with the owner password and builds every key of
// each table named; says on standard error what failed. Answers whether
// every build succeeded.
bool build_every_key(const char* path, const std::string& owner,
                     const std::vector<std::string>& tables, const char* command);

}  // namespace vlrtool
