// vlr schema NAME [--json]: a table's stored definition. --json prints the
// schema that vlr create --schema takes (docs/schema.md); the text form
// shows the same: the fields with their types, a group's members under it,
// overlays with the field they lie over, then the memos and BLOBs and the
// keys with their parts and flags. NAME is the file, optionally followed by
// "\!" and the table. Only reads.
#include <cstdio>
#include <stdexcept>
#include <string>

#include "commands.h"
#include "dataname.h"
#include "libraryfile.h"
#include "vellanor/error.h"
#include "vellanor/schema.h"

namespace vlrtool {
namespace {

// Column width for names, not counting the two spaces of a top-level indent.
constexpr std::size_t kNameWidth = 16;

// Pads indent and name together to 18 characters, so types line up whatever the nesting: "ID" at
// indent 2 is filled up from 4 to 18. A longer name is not cut, and the final space still parts it
// from what follows.
std::string padded(const std::string& name, std::size_t indent) {
  std::string out(indent, ' ');
  out += name;
  if (out.size() < kNameWidth + 2) out.resize(kNameWidth + 2, ' ');
  return out + " ";
}

// "LONG[3]", "STRING(16)", "DECIMAL(7,2)".
std::string type_text(const vlr::Field& f) {
  std::string out = vlr::type_name(f.type);
  // A packed decimal holds two digits a byte less one half byte for the sign, so size 4 gives 4 *
  // 2 - 1 = 7 digits.
  if (f.type == vlr::FieldType::kDecimal) {
    out += '(';
    out += std::to_string(f.size * 2 - 1);
    out += ',';
    out += std::to_string(f.decimals);
    out += ')';
  } else if (vlr::fixed_size(f.type) == 0 && f.type != vlr::FieldType::kGroup) {
    // A fixed_size of 0 marks a type whose length must be told. A group is kept out of this and
    // shows its type name alone.
    out += '(';
    out += std::to_string(f.size);
    out += ')';
  }
  if (!f.dimensions.empty()) {
    out += '[';
    for (std::size_t i = 0; i < f.dimensions.size(); ++i) {
      if (i > 0) out += ',';
      out += std::to_string(f.dimensions[i]);
    }
    out += ']';
  }
  if (!f.over.empty()) out += " over " + f.over;
  return out;
}

// Appends to out depth first, so a group's members follow directly under it, two spaces further in
// at each level.
void fields_text(const std::vector<vlr::Field>& fields, std::size_t indent, std::string& out) {
  for (const vlr::Field& f : fields) {
    out += padded(f.name, indent) + type_text(f) + "\n";
    fields_text(f.members, indent + 2, out);
  }
}

// Brings its own separator: "; " before the first flag and ", " before later ones, as in ";
// duplicates, omit_empty". With no flag set the result is empty, and the key's line ends after its
// parts.
std::string key_flags(const vlr::Key& k) {
  std::string flags;
  const std::pair<bool, const char*> all[] = {
      {k.duplicates, "duplicates"}, {k.omit_empty, "omit_empty"}, {k.case_insensitive, "case_insensitive"},
      {k.on_demand, "on_demand"},   {k.run_time, "run_time"},     {k.host_bit_3, "host_bit_3"},
      {k.host_bit_4, "host_bit_4"},
  };
  for (const auto& [set, name] : all) {
    if (!set) continue;
    flags += flags.empty() ? "; " : ", ";
    flags += name;
  }
  return flags;
}

std::string as_text(const vlr::Schema& schema) {
  std::string out = "table " + schema.table + "\n";
  out += "record length " + std::to_string(schema.length()) + ", collation " + schema.collation +
         (schema.oem ? ", text in code page 437\n" : "\n");
  out += "fields\n";
  fields_text(schema.fields, 2, out);
  // The memos and keys headings appear only when there is something to list; the fields heading is
  // printed regardless.
  if (!schema.memos.empty()) out += "memos\n";
  for (const vlr::Memo& m : schema.memos) {
    out += padded(m.name, 2);
    out += m.kind == vlr::MemoKind::kBlob ? "BLOB" : "MEMO(" + std::to_string(m.size) + ")";
    out += m.binary ? " binary\n" : "\n";
  }
  if (!schema.keys.empty()) out += "keys\n";
  for (const vlr::Key& k : schema.keys) {
    std::string parts;
    for (const vlr::Key::Component& c : k.components) {
      if (!parts.empty()) parts += ", ";
      // Only a descending part gets a sign; an ascending one is the bare field name.
      parts += (c.descending ? "-" : "") + c.field;
    }
    out += padded(k.name, 2) + parts + key_flags(k) + "\n";
  }
  return out;
}

}  // namespace

// Problems with the name or with opening the file return the status that came with them; an
// exception from reading or formatting the schema gives 1.
int run_schema(const Arguments& arguments) {
  const char* name = arguments.operand(0).c_str();
  const DataName parsed = data_name(name, NameUse::kTable);
  if (!parsed.problem.empty()) {
    std::fprintf(stderr, "vlr schema: %s: %s\n", name, parsed.problem.c_str());
    return parsed.status;
  }
  LibraryFile opened = open_library_file(parsed.file, false);
  if (!opened.file) {
    std::fprintf(stderr, "vlr schema: %s: %s\n", parsed.file.c_str(), opened.problem.c_str());
    return opened.status;
  }
  try {
    const vlr::Schema schema = vlr::read_schema(*opened.file, parsed.table);
    // Built completely before the write, so a failure in read_schema or in either form leaves
    // stdout empty.
    std::string out = arguments.has("--json") ? schema.to_json() : as_text(schema);
    // Ends the output with a newline without doubling one that is already there.
    if (out.empty() || out.back() != '\n') out += '\n';
    std::fwrite(out.data(), 1, out.size(), stdout);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "vlr schema: %s: %s\n", name, library_problem(failure).c_str());
    return 1;
  }
  return 0;
}


// The option is spelled here as run_schema asks for it in has("--json"); the two must stay the
// same.
const Command schema_command = {
    .name = "schema",
    .operands = "NAME",
    .summary = "a table's stored definition",
    .options = {{.name = "--json", .help = "the JSON that vlr create --schema takes (docs/schema.md)"}},
    .run = run_schema,
};

}  // namespace vlrtool
