// vlr build NAME [--key KEY] [--full]: builds one key or every key of a
// table from its records through the library: the records from each key's
// mark on, or every record with --full (without --key: every key kept up
// to date by changes, not those kept on demand). vlr compact NAME builds
// every key, those kept on demand too, and cuts the data file at its
// logical end.
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "keybuilder.h"
#include "libraryfile.h"

namespace vlrtool {
namespace {

int build_usage() {
  std::fprintf(stderr, "usage: vlr build NAME [--key KEY] [--full]\n");
  return 2;
}

}  // namespace

int run_build(int argc, char** argv) {
  const char* name = nullptr;
  const char* key = nullptr;
  BuildRequest request;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--key") == 0 && i + 1 < argc) {
      key = argv[++i];
    } else if (std::strcmp(argv[i], "--full") == 0) {
      request.full = true;
    } else if (name == nullptr && argv[i][0] != '-') {
      name = argv[i];
    } else {
      return build_usage();
    }
  }
  if (name == nullptr) return build_usage();
  LibraryTable t = open_library_table(name, true);
  if (!t.table) {
    std::fprintf(stderr, "vlr build: %s: %s\n", name, t.problem.c_str());
    return t.status;
  }
  if (key != nullptr) {
    request.key = key_named(*t.table, key);
    if (request.key < 0) {
      std::fprintf(stderr, "vlr build: %s: no key %s\n", name, key);
      return 2;
    }
  }
  return build_keys(*t.table, name, request, "vlr build");
}

int run_compact(int argc, char** argv) {
  if (argc != 1 || argv[0][0] == '-') {
    std::fprintf(stderr, "usage: vlr compact NAME\n");
    return 2;
  }
  LibraryTable t = open_library_table(argv[0], true);
  if (!t.table) {
    std::fprintf(stderr, "vlr compact: %s: %s\n", argv[0], t.problem.c_str());
    return t.status;
  }
  const vlr::File file = t.table->file();
  const auto before = static_cast<unsigned long long>(file.length());
  const BuildRequest every_key{.trim = true, .on_demand_too = true};
  if (int status = build_keys(*t.table, argv[0], every_key, "vlr compact"); status != 0) return status;
  const auto after = static_cast<unsigned long long>(file.length());
  std::printf("%llu bytes, %llu before\n", after, before);
  return 0;
}

}  // namespace vlrtool
