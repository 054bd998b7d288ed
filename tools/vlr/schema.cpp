// vlr schema NAME [--json]: a table's stored definition, read from the data
// file alone. NAME is the file, optionally followed by "\!" and the table.
// The text form shows the record length, then one line per field, memo and
// key; --json gives the same as one object. Only reads.
#include <cstdio>
#include <cstring>
#include <string>

#include "arguments.h"
#include "commands.h"
#include "json.h"
#include "host/driverblocks.h"
#include "pagefile/corruption.h"
#include "tables/definitionstore.h"
#include "tables/tablename.h"
#include "tablefile.h"

namespace vlrtool {
namespace {

// Bits of MemoDescriptor::flags, tested independently of each other, so one memo can show as both
// blob and binary.
constexpr std::uint32_t kMemoBinaryFlag = 0x02;
constexpr std::uint32_t kMemoBlobFlag = 0x04;

// Returns the exit status as well, so that run_schema can return the call directly.
int usage() {
  std::fprintf(stderr, "usage: vlr schema NAME [--json]\n");
  return 2;
}

// A null name becomes an empty JSON string, which keeps the "name" member present and a string in
// every case.
std::string json_quote_or_empty(const char* value) { return json_quote(value == nullptr ? "" : value); }

std::string text(const char* value) { return value == nullptr ? std::string() : std::string(value); }


// Falls back to the field's position when it has no name: the fourth entry of table.fields shows
// as "#3". The pointer subtraction holds only for a field that points into this table's own fields
// array. A null field, which a key component may carry, shows as "?".
std::string field_name(const vlr::OpenTable& table, const vlr::FieldDescriptor* field) {
  if (field == nullptr) return "?";
  if (field->file_name != nullptr && field->file_name[0] != '\0') return field->file_name;
  std::string name = "#";
  name += std::to_string(field - table.fields);
  return name;
}

// Writes the counted arrays in stored order, one line per entry. The offsets, sizes and type
// numbers are printed as the descriptors hold them, without translation. A key on A ascending and
// B descending with flags 0 ends in "flags 0 on +A -B".
std::string as_text(const vlr::OpenTable& table, const std::string& name) {
  std::string out = "table " + name + "\nrecord length " + std::to_string(table.record_length) + "\n";
  for (int i = 0; i < table.field_count; ++i) {
    const vlr::FieldDescriptor& f = table.fields[i];
    out += "field " + field_name(table, &f) + " type " + std::to_string(f.type) + " offset " +
           std::to_string(f.offset) + " size " + std::to_string(f.total_size) + " elements " +
           std::to_string(f.elements) + (f.overlay != 0 ? " overlay" : "") + "\n";
  }
  for (int i = 0; i < table.memo_count; ++i) {
    const vlr::MemoDescriptor& m = table.memos[i];
    out += std::string((m.flags & kMemoBlobFlag) != 0 ? "blob " : "memo ") + text(m.name) + " size " +
           std::to_string(m.size) + ((m.flags & kMemoBinaryFlag) != 0 ? " binary" : "") + "\n";
  }
  for (int i = 0; i < table.key_count; ++i) {
    const vlr::KeyDescriptor& k = table.keys[i];
    out += "key " + text(k.name) + " flags " + std::to_string(k.flags) + " on";
    for (int c = 0; c < k.component_count; ++c) {
      out += std::string(" ") + (k.components[c].descending != 0 ? "-" : "+") +
             field_name(table, k.components[c].field);
    }
    out += "\n";
  }
  return out;
}

// Walks the same descriptors in the same order as as_text, but as a single line of JSON. Where the
// text form prints a word only when a flag is set, each flag here is a member with true or false.
// Names go through json_quote, and numbers are written bare.
std::string as_json(const vlr::OpenTable& table, const std::string& name) {
  std::string out = "{\"table\": " + json_quote_or_empty(name.c_str()) +
                    ", \"record_length\": " + std::to_string(table.record_length) + ", \"fields\": [";
  for (int i = 0; i < table.field_count; ++i) {
    const vlr::FieldDescriptor& f = table.fields[i];
    // The first entry gets no separator and later ones a leading comma, so an empty array comes
    // out as [].
    out += std::string(i == 0 ? "" : ", ") + "{\"name\": " + json_quote_or_empty(field_name(table, &f).c_str()) +
           ", \"type\": " + std::to_string(f.type) + ", \"offset\": " + std::to_string(f.offset) +
           ", \"size\": " + std::to_string(f.total_size) + ", \"elements\": " + std::to_string(f.elements) +
           ", \"overlay\": " + (f.overlay != 0 ? "true" : "false") + "}";
  }
  out += "], \"memos\": [";
  for (int i = 0; i < table.memo_count; ++i) {
    const vlr::MemoDescriptor& m = table.memos[i];
    out += std::string(i == 0 ? "" : ", ") + "{\"name\": " + json_quote_or_empty(m.name) +
           ", \"size\": " + std::to_string(m.size) +
           ", \"binary\": " + ((m.flags & kMemoBinaryFlag) != 0 ? "true" : "false") +
           ", \"blob\": " + ((m.flags & kMemoBlobFlag) != 0 ? "true" : "false") + "}";
  }
  out += "], \"keys\": [";
  for (int i = 0; i < table.key_count; ++i) {
    const vlr::KeyDescriptor& k = table.keys[i];
    out += std::string(i == 0 ? "" : ", ") + "{\"name\": " + json_quote_or_empty(k.name) +
           ", \"flags\": " + std::to_string(k.flags) + ", \"components\": [";
    for (int c = 0; c < k.component_count; ++c) {
      out += std::string(c == 0 ? "" : ", ") + "{\"field\": " +
             json_quote_or_empty(field_name(table, k.components[c].field).c_str()) +
             ", \"descending\": " + (k.components[c].descending != 0 ? "true" : "false") + "}";
    }
    out += "]}";
  }
  return out + "]}\n";
}

}  // namespace

// Exit status 2 means bad arguments or a name that cannot be parsed, and 1 a missing table, an
// unreadable definition or corrupt data. A file that does not open passes on the status
// open_table_file gave.
int run_schema(int argc, char** argv) {
  NameAndJson arguments;
  if (!parse_name_and_json(argc, argv, arguments)) return usage();
  const char* name = arguments.name;
  const bool json = arguments.json;
  vlr::ParsedName parsed = vlr::parse_name(name);
  if (parsed.error != host::HostError::kNone) {
    std::fprintf(stderr, "vlr schema: %s: not a table name (error %d)\n", name, host::to_int(parsed.error));
    return 2;
  }
  TableFile opened = open_table_file(parsed.file);
  // Returns without close_table_file, since there is no open file at this point; from here on the
  // exits go through the close at the end.
  if (opened.file == nullptr) {
    std::fprintf(stderr, "vlr schema: %s: %s\n", parsed.file.c_str(), opened.problem.c_str());
    return opened.status;
  }
  int status = 0;
  // Corruption found while reading is caught here, so control still reaches close_table_file.
  try {
    vlr::DefinitionLookup stored = vlr::read_definition(*opened.file, parsed.table);
    if (stored.status == vlr::DefinitionLookup::kNoTable) {
      std::fprintf(stderr, "vlr schema: %s: no table %s\n", parsed.file.c_str(), parsed.table.c_str());
      status = 1;
    } else if (stored.status == vlr::DefinitionLookup::kUnreadable) {
      std::fprintf(stderr, "vlr schema: %s: the stored definition cannot be read\n", name);
      status = 1;
    } else {
      const vlr::OpenTable& table = stored.definition->descriptors();
      // The whole text is built before any of it is written, so corruption reported while building
      // leaves stdout empty. The heading uses the table name as parsed from the argument.
      std::string out = json ? as_json(table, parsed.table) : as_text(table, parsed.table);
      std::fwrite(out.data(), 1, out.size(), stdout);
    }
  } catch (const vlr::DataCorruption& corruption) {
    std::fprintf(stderr, "vlr schema: %s: data corruption %d\n", name, corruption.number());
    status = 1;
  }
  close_table_file(opened);
  return status;
}

}  // namespace vlrtool
