// vlr create NAME --schema FILE.json
// vlr create NAME --from FILE.csv [--key [-]FIELD[,[-]FIELD...]]... [--print]
//   [--unmappable error|replace]
// Creates a table (and its data file when there is none, enciphered when
// VLR_OWNER is set): from a schema in the JSON that vlr schema --json
// prints (docs/schema.md), or from the fields a CSV file suggests
// (csvguess.h) with a key per --key, its parts in order, "-" before a
// descending one. Such a key allows duplicates unless the CSV's values of
// one of its parts are all different. --print shows the schema the CSV
// gives instead of creating anything, to edit and give to --schema.
// Characters no table can hold are named, each with where it first lies,
// unless --unmappable replace counts them as the "?" import will write.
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
#include "characters.h"
#include "csv.h"
#include "csvguess.h"
#include "dataname.h"
#include "libraryfile.h"
#include "wording.h"
#include "vellanor/schema.h"

namespace vlrtool {
namespace {

constexpr const char* kStandardInput = "-";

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
std::string schema_from_csv(const char* source, const std::vector<std::string>& key_texts, Unmappable unmappable,
                            vlr::Schema& schema) {
  const bool standard_input = std::strcmp(source, kStandardInput) == 0;
  std::FILE* in = standard_input ? stdin : std::fopen(source, "rb");
  if (in == nullptr) return std::string(source) + ": cannot be read: " + std::strerror(errno);
  CsvReader reader(in);
  GuessedTable guessed = guess_fields(reader, source, unmappable);
  if (!standard_input) std::fclose(in);
  if (!guessed.problem.empty()) return guessed.problem;
  if (guessed.replaced > 0) {
    std::fprintf(stderr,
                 "vlr create: %s: %s not in the table's character set will be \"?\" when imported "
                 "with --unmappable replace; the first is %s\n",
                 source, counted(guessed.replaced, "character", "characters").c_str(), guessed.first_replaced.c_str());
  }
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

int run_create(const Arguments& arguments) {
  const char* name = arguments.operand(0).c_str();
  const char* schema_path = arguments.value("--schema");
  const char* csv = arguments.value("--from");
  const bool print = arguments.has("--print");
  const std::vector<std::string> keys = arguments.values("--key");
  if ((schema_path == nullptr) == (csv == nullptr)) {
    return bad_usage(create_command, schema_path == nullptr ? "--schema FILE.json or --from FILE.csv is needed"
                                                            : "--schema and --from are given both");
  }
  if (schema_path != nullptr && (print || !keys.empty() || arguments.has("--unmappable"))) {
    return bad_usage(create_command,
                     std::string(print ? "--print" : keys.empty() ? "--unmappable" : "--key") + " goes with --from only");
  }
  Unmappable unmappable = Unmappable::kError;
  if (const char* u = arguments.value("--unmappable")) parse_unmappable(u, unmappable);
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
  } else if (std::string problem = schema_from_csv(csv, keys, unmappable, schema); !problem.empty()) {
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
  std::printf("created %s: %s, %s, %s\n", name, counted(schema.fields.size(), "field", "fields").c_str(),
              counted(schema.memos.size(), "memo", "memos").c_str(), counted(schema.keys.size(), "key", "keys").c_str());
  return 0;
}


const Command create_command = {
    .name = "create",
    .operands = "NAME",
    .summary = "make a table from a schema, or from a CSV file's columns",
    .options = {{.name = "--schema", .value = "FILE.json", .help = "the schema vlr schema --json prints (docs/schema.md)"},
                {.name = "--from", .value = "FILE.csv", .help = "the fields a CSV file's columns suggest (- for standard input)"},
                {.name = "--key", .value = "[-]FIELD[,...]", .help = "with --from: a key on these columns, - before a descending one", .repeated = true},
                {.name = "--print", .help = "with --from: print the schema instead of creating the table"},
                {.name = "--unmappable", .value = "error|replace",
                 .help = "with --from: characters the table cannot hold stop it (the default), or count as \"?\"",
                 .choices = "error|replace"}},
    .run = run_create,
    .usage = "NAME (--schema FILE.json | --from FILE.csv [--key [-]FIELD[,...]]... [--print] [--unmappable error|replace])",
    .details = "The data file is created when it is missing, enciphered with VLR_OWNER when that is set.",
};

}  // namespace vlrtool
