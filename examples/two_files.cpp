// Moves stock between two data files in one transaction: both change, or
// neither does.
//   two_files FOLDER
#include <vellanor/vellanor.h>

#include <cstdio>
#include <string>

namespace {

// Only a newly created table receives the 100 bolts; an existing one keeps its count, so repeated
// runs carry on from the last committed state. The returned table is used after the local File has
// gone out of scope.
vlr::Table open_counts(const std::string& path) {
  vlr::File file = vlr::File::open(path, {.create = true});
  if (file.has_table("COUNTS")) return file.table("COUNTS");
  vlr::Table counts = file.create("COUNTS", vlr::Schema::from_json(R"({
    "fields": [{"name": "ITEM", "type": "STRING", "size": 10}, {"name": "COUNT", "type": "LONG"}],
    "keys": [{"name": "BY_ITEM", "components": [{"field": "ITEM"}]}]
  })"));
  vlr::Record r = counts.new_record();
  r["ITEM"] = "bolts";
  r["COUNT"] = 100;
  counts.add(r);
  return counts;
}

// Needs a bolts record in both tables, which open_counts supplies on creation. It opens no
// transaction itself, so the caller must hold one over both files for the two puts to stand or
// fall together.
void move(vlr::Table& from, vlr::Table& to, int count) {
  vlr::Record a = from.get("BY_ITEM", "bolts").value();
  vlr::Record b = to.get("BY_ITEM", "bolts").value();
  a["COUNT"] = a["COUNT"].as_int() - count;
  b["COUNT"] = b["COUNT"].as_int() + count;
  from.put(a);
  to.put(b);
}

long long count_of(const vlr::Table& t) { return t.get("BY_ITEM", "bolts").value()["COUNT"].as_int(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: two_files FOLDER\n");
    return 2;
  }
  try {
    vlr::Table depot = open_counts(std::string(argv[1]) + "/depot");
    vlr::Table shop = open_counts(std::string(argv[1]) + "/shop");
    {
      vlr::Transaction moving{depot.file(), shop.file()};
      move(depot, shop, 30);
      moving.commit();
    }
    {
      vlr::Transaction moving{depot.file(), shop.file()};
      // After a first run's commit of 70 and 130, this makes them -930 and 1130 until the
      // rollback.
      move(depot, shop, 1000);
      // Not committed: the destructor rolls both files back.
    }
    // Both counts are read afresh, so a first run prints 70 and 130, and a second 40 and 160.
    std::printf("depot %lld, shop %lld\n", count_of(depot), count_of(shop));
  } catch (const vlr::Error& error) {
    std::fprintf(stderr, "two_files: %s\n", error.what());
    return 1;
  }
  return 0;
}
