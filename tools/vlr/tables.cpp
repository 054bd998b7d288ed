// vlr tables FILE: the tables of a data file in byte order of their names,
// one line each: the name, the table number and the record count. Only
// reads.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "commands.h"
#include "pagefile/corruption.h"
#include "tables/bytes.h"
#include "tables/metadata.h"
#include "tables/tablewalks.h"
#include "tablefile.h"
#include "tree/recordtree.h"

namespace vlrtool {
namespace {

int usage() {
  std::fprintf(stderr, "usage: vlr tables FILE\n");
  return 2;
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
  if (argc != 1 || argv[0][0] == '-') return usage();
  TableFile opened = open_table_file(argv[0]);
  if (opened.file == nullptr) {
    std::fprintf(stderr, "vlr tables: %s: %s\n", argv[0], opened.problem.c_str());
    return opened.status;
  }
  int status = 0;
  try {
    for (auto name = vlr::next_table_name(*opened.file, std::nullopt); name;
         name = vlr::next_table_name(*opened.file, name)) {
      vlr::StoredRecord* record = vlr::find_table(*opened.file, *name);
      std::uint32_t number = record == nullptr ? 0 : vlr::table_number_of(*record);
      std::optional<std::uint32_t> count = record_count(*opened.file, number);
      std::string line = *name + " " + std::to_string(number) + " " +
                         (count ? std::to_string(*count) : std::string("?")) + "\n";
      std::fwrite(line.data(), 1, line.size(), stdout);
    }
  } catch (const vlr::DataCorruption& corruption) {
    std::fflush(stdout);
    std::fprintf(stderr, "vlr tables: %s: data corruption %d\n", argv[0], corruption.number());
    status = 1;
  }
  close_table_file(opened);
  return status;
}

}  // namespace vlrtool
