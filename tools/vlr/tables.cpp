// vlr tables FILE [--json]: the tables of a data file in byte order of their
// names, under a header: the name, the table number and the record count
// ("?" when the table's count is missing). --json gives one array of
// objects. Only reads.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "api/json.h"
#include "commands.h"
#include "dataname.h"
#include "libraryfile.h"

namespace vlrtool {
namespace {

struct TableLine {
  std::string name;  // UTF-8
  std::uint32_t number;
  std::optional<std::uint64_t> records;
};

std::string count_text(const TableLine& t, const char* missing) {
  return t.records ? std::to_string(*t.records) : std::string(missing);
}

// Measures all rows before it prints the first. The widths start from the headings and only grow,
// so no subtraction of sizes in the line helper can fall below zero and wrap around.
void print_text(const std::vector<TableLine>& tables) {
  const std::string kName = "table", kNumber = "number", kRecords = "records";
  std::size_t name_width = kName.size(), number_width = kNumber.size(), records_width = kRecords.size();
  for (const TableLine& t : tables) {
    name_width = std::max(name_width, t.name.size());
    number_width = std::max(number_width, std::to_string(t.number).size());
    records_width = std::max(records_width, count_text(t, "?").size());
  }
  auto line = [&](const std::string& name, const std::string& number, const std::string& records) {
    // Names are padded on the right with two spaces between columns: with a width of 6, LINES gets
    // 6 - 5 + 2 = 3 spaces. Numbers are padded on the left so that their digits line up.
    std::string out = name + std::string(name_width - name.size() + 2, ' ');
    out += std::string(number_width - number.size(), ' ') + number + "  ";
    out += std::string(records_width - records.size(), ' ') + records + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
  };
  line(kName, kNumber, kRecords);
  for (const TableLine& t : tables) line(t.name, std::to_string(t.number), count_text(t, "?"));
}

void print_json(const std::vector<TableLine>& tables) {
  std::string out = "[";
  for (std::size_t i = 0; i < tables.size(); ++i) {
    // The comma goes before every object but the first, since JSON allows none after the last.
    if (i > 0) out += ",";
    out += "\n  {\"table\": " + vlr::api::json_quote(tables[i].name) + ", \"number\": " + std::to_string(tables[i].number) +
           ", \"records\": " + count_text(tables[i], "null") + "}";
  }
  // An empty list closes on the same line as [], otherwise the bracket gets a line of its own.
  out += tables.empty() ? "]\n" : "\n]\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
}

}  // namespace

// Errors go to standard error and the exit status tells of them, so standard output carries
// nothing but the listing.
int run_tables(const Arguments& arguments) {
  const char* path = arguments.operand(0).c_str();
  const bool json = arguments.has("--json");
  const DataName named = data_name(path, NameUse::kFile);
  if (!named.problem.empty()) {
    std::fprintf(stderr, "vlr tables: %s: %s\n", path, named.problem.c_str());
    return named.status;
  }
  LibraryFile opened = open_existing_file(named.file, false);
  if (!opened.file) {
    std::fprintf(stderr, "vlr tables: %s: %s\n", path, opened.problem.c_str());
    return opened.status;
  }
  int status = 0;
  // The rows are gathered in full before any is printed. If the catalog throws halfway, the
  // command reports the problem and returns 1 without leaving half a table or a broken JSON array
  // on standard output.
  std::vector<TableLine> tables;
  try {
    for (const vlr::TableEntry& t : opened.file->catalog()) tables.push_back({t.name, t.number, t.records});
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "vlr tables: %s: %s\n", path, reading_problem(failure).c_str());
    status = 1;
  }
  if (status == 0 && json) print_json(tables);
  if (status == 0 && !json) print_text(tables);
  return status;
}


const Command tables_command = {
    .name = "tables",
    .operands = "FILE",
    .summary = "the tables of a data file with their numbers and record counts",
    .options = {{.name = "--json", .help = "one JSON array"}},
    .run = run_tables,
};

}  // namespace vlrtool
