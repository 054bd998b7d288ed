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

#include "characters.h"
#include "arguments.h"
#include "commands.h"
#include "api/json.h"
#include "pagefile/corruption.h"
#include "tables/bytes.h"
#include "tables/metadata.h"
#include "tables/tablewalks.h"
#include "tablefile.h"
#include "tree/recordtree.h"

namespace vlrtool {
namespace {

int usage() {
  std::fprintf(stderr, "usage: vlr tables FILE [--json]\n");
  return 2;
}

struct TableLine {
  std::string name;  // UTF-8
  std::uint32_t number;
  std::optional<std::uint32_t> records;
};

std::string count_text(const TableLine& t, const char* missing) {
  return t.records ? std::to_string(*t.records) : std::string(missing);
}

void print_text(const std::vector<TableLine>& tables) {
  const std::string kName = "table", kNumber = "number", kRecords = "records";
  std::size_t name_width = kName.size(), number_width = kNumber.size(), records_width = kRecords.size();
  for (const TableLine& t : tables) {
    name_width = std::max(name_width, t.name.size());
    number_width = std::max(number_width, std::to_string(t.number).size());
    records_width = std::max(records_width, count_text(t, "?").size());
  }
  auto line = [&](const std::string& name, const std::string& number, const std::string& records) {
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
    if (i > 0) out += ",";
    out += "\n  {\"table\": " + vellanor::json_quote(tables[i].name) + ", \"number\": " + std::to_string(tables[i].number) +
           ", \"records\": " + count_text(tables[i], "null") + "}";
  }
  out += tables.empty() ? "]\n" : "\n]\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
}

// The count in the table's metadata record; nullopt when it is missing.
std::optional<std::uint32_t> record_count(vlr::PageFile& file, std::uint32_t table) {
  vlr::OwnedRecord probe = vlr::metadata_record(table, vlr::kTableIndex);
  probe->total_length = probe->key_length;
  vlr::StoredRecord* record = vlr::RecordTree(file).find_exact(*probe);
  if (record == nullptr || record->data_length() < vlr::kMetadataDataLength) return std::nullopt;
  return vlr::load_le32(record->data() + vlr::kMetadataCountAt);
}

}  // namespace

int run_tables(int argc, char** argv) {
  NameAndJson arguments;
  if (!parse_name_and_json(argc, argv, arguments)) return usage();
  const char* path = arguments.name;
  const bool json = arguments.json;
  TableFile opened = open_table_file(path);
  if (opened.file == nullptr) {
    std::fprintf(stderr, "vlr tables: %s: %s\n", path, opened.problem.c_str());
    return opened.status;
  }
  int status = 0;
  std::vector<TableLine> tables;
  try {
    for (auto name = vlr::next_table_name(*opened.file, std::nullopt); name;
         name = vlr::next_table_name(*opened.file, name)) {
      vlr::StoredRecord* record = vlr::find_table(*opened.file, *name);
      std::uint32_t number = record == nullptr ? 0 : vlr::table_number_of(*record);
      tables.push_back({ansi_to_utf8(*name), number, record_count(*opened.file, number)});
    }
  } catch (const vlr::DataCorruption& corruption) {
    std::fprintf(stderr, "vlr tables: %s: data corruption %d\n", path, corruption.number());
    status = 1;
  }
  close_table_file(opened);
  if (status == 0 && json) print_json(tables);
  if (status == 0 && !json) print_text(tables);
  return status;
}

}  // namespace vlrtool
