/*
 * Opens the data file for exclusive writing and passes each named table to build_keys with a
 * default request, which means every key, resumed where marks allow.
 */
#include "keyrebuild.h"

#include <cstdio>
#include <exception>

#include "keybuilder.h"
#include "vellanor/file.h"

namespace vlrtool {

bool build_every_key(const char* path, const std::string& owner,
                     const std::vector<std::string>& tables, const char* command) {
  bool built = true;
  try {
    vlr::File file = vlr::File::open(path, {.access = vlr::Access::kReadWrite,
                                            .share = vlr::Share::kExclusive,
                                            .create = false,
                                            .owner = owner});
    for (const std::string& name : tables) {
      vlr::Table table = file.table(name);
      // A failed table does not end the loop; the later ones are still built.
      if (build_keys(table, name, BuildRequest{}, command) != 0) built = false;
    }
  } catch (const std::exception& failure) {
    // An exception, unlike a failed build, skips the remaining tables.
    std::fprintf(stderr, "%s: %s: the keys could not be built: %s\n", command, path, failure.what());
    return false;
  }
  return built;
}

}  // namespace vlrtool
