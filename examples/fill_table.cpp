// Creates a data file with a table of people and fills it.
//   fill_table FILE
#include <vellanor/vellanor.h>

#include <cstdio>

// Exits with 2 for wrong usage, 1 when the library throws an error and 0 on success.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fill_table FILE\n");
    return 2;
  }
  try {
    vlr::File file = vlr::File::open(argv[1], {.create = true});
    // Replacing the table makes a repeated run start from an empty one. BY_ID does not allow
    // duplicates, so adding ID 1 again beside the old records would clash.
    vlr::Table people = file.create("PEOPLE", vlr::Schema::from_json(R"({
      "fields": [{"name": "ID", "type": "LONG"},
                 {"name": "NAME", "type": "STRING", "size": 20},
                 {"name": "BORN", "type": "DATE"}],
      "memos": [{"name": "NOTES", "type": "MEMO", "size": 200}],
      "keys": [{"name": "BY_ID", "components": [{"field": "ID"}]},
               {"name": "BY_NAME", "components": [{"field": "NAME"}],
                "flags": ["duplicates", "case_insensitive"]}]
    })"), {.replace = true});
    struct Person {
      int id;
      const char* name;
      int born;
      const char* notes;
    };
    // Dates are plain integers in the form yyyymmdd: 18151210 is 10 December 1815.
    const Person persons[] = {{1, "Ada", 18151210, "Wrote the first program."},
                              {2, "Grace", 19061209, "Found a moth in the relay."},
                              {3, "Alan", 19120623, "Asked whether machines can think."},
                              {4, "Barbara", 19391120, "Substitution."}};
    for (const Person& p : persons) {
      // Each person gets a new record, so no value carries over from the one before; assigning to
      // its fields changes only the record, and add puts it in the table.
      vlr::Record r = people.new_record();
      r["ID"] = p.id;
      r["NAME"] = p.name;
      r["BORN"] = p.born;
      r["NOTES"] = p.notes;
      people.add(r);
    }
    std::printf("%s: PEOPLE holds %llu records\n", file.path().c_str(),
                static_cast<unsigned long long>(people.size()));
  } catch (const vlr::Error& error) {
    std::fprintf(stderr, "fill_table: %s\n", error.what());
    return 1;
  }
  return 0;
}
