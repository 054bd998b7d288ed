// Reads a table in the order of one of its keys, from a value on.
//   walk_key FILE TABLE KEY [FROM]
#include <vellanor/vellanor.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "usage: walk_key FILE TABLE KEY [FROM]\n");
    return 2;
  }
  try {
    vlr::File file = vlr::File::open(argv[1], {.access = vlr::Access::kReadOnly});
    vlr::Table table = file.table(argv[2]);
    vlr::Range walk = argc == 5 ? table.by_key(argv[3]).from(argv[4]) : table.by_key(argv[3]);
    for (const vlr::Record& r : walk) {
      for (const std::string& name : r.names()) std::printf("%s=%s  ", name.c_str(), r[name].as_string().c_str());
      std::printf("\n");
    }
  } catch (const vlr::Error& error) {
    std::fprintf(stderr, "walk_key: %s\n", error.what());
    return 1;
  }
  return 0;
}
