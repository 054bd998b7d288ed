// vlr create NAME --schema FILE.json
// vlr create NAME --from FILE.csv [--key [-]FIELD[,[-]FIELD...]]... [--print]
// Creates a table (and its data file when there is none, enciphered when
// VLR_OWNER is set): from a schema in the JSON that vlr schema --json
// prints (docs/schema.md), or from the fields a CSV file suggests
// (csvguess.h) with a key per --key, its parts in order, "-" before a
// descending one. Such a key allows duplicates unless the CSV's values of
// one of its parts are all different. --print shows the schema the CSV
// gives instead of creating anything, to edit and give to --schema.
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands.h"
#include "csv.h"
#include "csvguess.h"
#include "dataname.h"
#include "libraryfile.h"
#include "vellanor/schema.h"

namespace vlrtool {
namespace {

constexpr const char* kStandardInput = "-";

int usage() {
  std::fprintf(stderr,
               "usage: vlr create NAME --schema FILE.json\n"
               "       vlr create NAME --from FILE.csv [--key [-]FIELD[,[-]FIELD...]]... [--print]\n");
  return 2;
}

bool read_whole(const char* path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

vlr::Field field_of(const GuessedField& g) {
  vlr::Field f;
  f.name = g.name;
  f.type = static_cast<vlr::FieldType>(g.type);
  if (vlr::fixed_size(f.type) == 0) f.size = g.element_size;
  f.decimals = g.decimals;
  if (g.elements > 1) f.dimensions = {g.elements};
  return f;
}

const GuessedField* find_guessed(const GuessedTable& guessed, const std::string& name) {
  for (const GuessedField& f : guessed.fields) {
    if (f.name.size() == name.size() && strncasecmp(f.name.c_str(), name.c_str(), name.size()) == 0) return &f;
  }
  return nullptr;
}

// A key from "-A,B": its parts, BY_A_B its name. Answers a problem, or an
// empty text.
std::string key_of(const std::string& key_text, const GuessedTable& guessed, vlr::Key& key) {
  key.name = "BY";
  bool distinct = false;
  std::size_t start = 0;
  while (start <= key_text.size()) {
    std::size_t end = key_text.find(',', start);
    if (end == std::string::npos) end = key_text.size();
    std::string part = key_text.substr(start, end - start);
    const bool descending = !part.empty() && part[0] == '-';
    if (!part.empty() && (part[0] == '-' || part[0] == '+')) part.erase(0, 1);
    const GuessedField* field = find_guessed(guessed, part);
    if (field == nullptr) return "--key " + key_text + ": no column " + part;
    if (field->memo) return "--key " + key_text + ": " + part + " is wide text, which is kept as a memo";
    if (field->elements > 1) return "--key " + key_text + ": " + part + " is an array";
    key.components.push_back({field->name, descending});
    key.name += "_" + field->name;
    distinct = distinct || field->distinct;
    start = end + 1;
  }
  key.duplicates = !distinct;
  return {};
}

// The schema a CSV suggests; answers a problem, or an empty text.
std::string schema_from_csv(const char* source, const std::vector<std::string>& key_texts, vlr::Schema& schema) {
  const bool standard_input = std::strcmp(source, kStandardInput) == 0;
  std::FILE* in = standard_input ? stdin : std::fopen(source, "rb");
  if (in == nullptr) return std::string(source) + ": cannot be read: " + std::strerror(errno);
  CsvReader reader(in);
  GuessedTable guessed = guess_fields(reader, source);
  if (!standard_input) std::fclose(in);
  if (!guessed.problem.empty()) return guessed.problem;
  for (const GuessedField& g : guessed.fields) {
    if (g.memo) {
      schema.memos.push_back({.name = g.name, .kind = vlr::MemoKind::kMemo, .size = g.element_size});
    } else {
      schema.fields.push_back(field_of(g));
    }
    if (!g.note.empty()) std::fprintf(stderr, "vlr create: column %s %s: made text\n", g.name.c_str(), g.note.c_str());
  }
  for (const std::string& key_text : key_texts) {
    vlr::Key key;
    if (std::string problem = key_of(key_text, guessed, key); !problem.empty()) return problem;
    for (const vlr::Key& other : schema.keys) {
      if (other.name == key.name) return "--key " + key_text + " is given twice";
    }
    schema.keys.push_back(std::move(key));
  }
  return {};
}

}  // namespace

int run_create(int argc, char** argv) {
  const char* name = nullptr;
  const char* schema_path = nullptr;
  const char* csv = nullptr;
  bool print = false;
  std::vector<std::string> keys;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--schema") == 0 && i + 1 < argc) {
      schema_path = argv[++i];
    } else if (std::strcmp(argv[i], "--from") == 0 && i + 1 < argc) {
      csv = argv[++i];
    } else if (std::strcmp(argv[i], "--key") == 0 && i + 1 < argc) {
      keys.push_back(argv[++i]);
    } else if (std::strcmp(argv[i], "--print") == 0) {
      print = true;
    } else if (name == nullptr && argv[i][0] != '-') {
      name = argv[i];
    } else {
      return usage();
    }
  }
  if (name == nullptr || (schema_path == nullptr) == (csv == nullptr)) return usage();
  if (schema_path != nullptr && (print || !keys.empty())) return usage();
  const DataName parsed = data_name(name, NameUse::kTableToCreate);
  if (!parsed.problem.empty()) {
    std::fprintf(stderr, "vlr create: %s: %s\n", name, parsed.problem.c_str());
    return parsed.status;
  }
  vlr::Schema schema;
  if (schema_path != nullptr) {
    std::string text;
    if (!read_whole(schema_path, text)) {
      std::fprintf(stderr, "vlr create: %s: cannot be read\n", schema_path);
      return 1;
    }
    try {
      schema = vlr::Schema::from_json(text);
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "vlr create: %s: %s\n", schema_path, failure.what());
      return 1;
    }
  } else if (std::string problem = schema_from_csv(csv, keys, schema); !problem.empty()) {
    std::fprintf(stderr, "vlr create: %s\n", problem.c_str());
    return 1;
  }
  if (print) {
    // Table names are kept in capitals.
    schema.table = parsed.table;
    for (char& c : schema.table) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    std::string out = schema.to_json();
    if (out.empty() || out.back() != '\n') out += '\n';
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
  }
  LibraryFile opened = open_library_file(parsed.file, true);
  if (!opened.file) {
    std::fprintf(stderr, "vlr create: %s: %s\n", parsed.file.c_str(), opened.problem.c_str());
    return opened.status;
  }
  try {
    vlr::create_table(*opened.file, parsed.table, schema);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "vlr create: %s: %s\n", name, library_problem(failure).c_str());
    return 1;
  }
  std::printf("created %s: %zu fields, %zu memos, %zu keys\n", name, schema.fields.size(), schema.memos.size(),
              schema.keys.size());
  return 0;
}

}  // namespace vlrtool
