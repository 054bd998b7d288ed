/*
 * Reads facts about a data file without going through the operations: its tables with their record
 * counts, a key's mark, a key's encoded bytes and the collation's name. list_tables opens the file
 * itself and closes it again, while the other functions work on a table the caller already has.
 * Corruption met while listing or reading a mark is caught here and turned into a result.
 */
#include "entry/filecatalogue.h"

#include <cstring>
#include <optional>

#include "host/collation.h"
#include "host/hosterror.h"
#include "pagefile/bytecoding.h"
#include "pagefile/corruption.h"
#include "pagefile/pagefile.h"
#include "pagefile/sharing.h"
#include "tables/keyvalue.h"
#include "tables/metadata.h"
#include "tables/openfiles.h"
#include "tables/opentable.h"
#include "tables/tablewalks.h"
#include "tree/recordtree.h"

namespace vlr::entry {
namespace {

constexpr unsigned kReadShared = 0x40;

// The count or the mark of a table's or key's metadata record; nothing
// when the record is missing.
std::optional<std::uint32_t> metadata_value(pagefile::PageFile& file, std::uint32_t table, int index, std::uint32_t at) {
  tree::OwnedRecord probe = tables::metadata_record(table, index);
  // Cutting the probe down to its key makes the search go by table number and index alone, with no
  // data bytes.
  probe->total_length = probe->key_length;
  pagefile::StoredRecord* record = tree::RecordTree(file).find_exact(*probe);
  // A record too short to hold the metadata counts as missing, which keeps the read below inside
  // its data.
  if (record == nullptr || record->data_length() < tables::kMetadataDataLength) return std::nullopt;
  return pagefile::get32(record->data() + at);
}

StoredTable stored_table(pagefile::PageFile& file, const std::string& name, bool counts) {
  StoredTable table{name, 0, std::nullopt};
  // Without counts the file is not searched: the number stays 0 and the record count stays empty.
  if (!counts) return table;
  if (pagefile::StoredRecord* record = tables::find_table(file, name)) table.number = tables::table_number_of(*record);
  table.records = metadata_value(file, table.number, tables::kTableIndex, tables::kMetadataCountAt);
  return table;
}

}  // namespace

TableList list_tables(const std::string& file_name, const std::string& owner, bool counts) {
  TableList list;
  pagefile::UnwindingScope unwinding;
  // Declared outside the try block so that the close at the end also runs after corruption was
  // caught.
  tables::SharedOpen opened{};
  try {
    opened = tables::share_open(file_name, owner.c_str(), kReadShared);
    if (opened.error != host::HostError::kNone) {
      list.error = host::to_int(opened.error);
    } else if (tables::share_count(opened.file) > 1 && pagefile::begin_access(*opened.file, true) != pagefile::Access::kGranted) {
      // A file that tables of this process hold open is made current first;
      // a fresh open already is.
      list.error = host::to_int(host::HostError::kAccessDenied);
    } else {
      // Each step looks up the name that follows the last one, so no position in the file is held
      // between steps while stored_table does its own searches.
      for (auto name = tables::next_table_name(*opened.file, std::nullopt); name;
           name = tables::next_table_name(*opened.file, name)) {
        list.tables.push_back(stored_table(*opened.file, *name, counts));
      }
      (void)pagefile::end_access(*opened.file);
    }
  } catch (const pagefile::DataCorruption& corruption) {
    // Tables listed before the damage was met stay in the list beside the error.
    list.error = host::to_int(host::HostError::kFileError);
    list.corruption = corruption.number();
  }
  if (opened.file != nullptr) (void)tables::share_close(opened.file);
  return list;
}

// Answers 0 for a table without a file, refused access, corruption and a missing record alike, so
// a caller cannot tell these from a stored 0.
std::uint32_t key_mark(const host::OpenTable& block, int key) {
  tables::Table* table = tables::Table::of(&block);
  if (table == nullptr || !table->has_file()) return 0;
  pagefile::PageFile& file = table->file();
  pagefile::UnwindingScope unwinding;
  std::optional<std::uint32_t> mark;
  try {
    // An updating process holds the writer lock, and so sees the file as it is.
    const bool reading = !file.in_update();
    if (reading && pagefile::begin_access(file, true) != pagefile::Access::kGranted) return 0;
    mark = metadata_value(file, table->number(), key, tables::kMetadataSecondAt);
    if (reading) (void)pagefile::end_access(file);
  } catch (const pagefile::DataCorruption&) {
    return 0;
  }
  return mark.value_or(0);
}

std::string encoded_key(const host::OpenTable& block, int key, const std::uint8_t* record) {
  const tables::Table* table = tables::Table::of(&block);
  const host::KeyDescriptor& descriptor = block.keys[key];
  // The string is as long as the encoded key and may hold zero bytes, so it must be handled by its
  // size, not as zero-terminated text.
  std::string bytes(tables::key_length(descriptor), '\0');
  tables::encode(descriptor, record, table->key_context(), reinterpret_cast<std::uint8_t*>(bytes.data()));
  return bytes;
}

std::string collation_name(const host::OpenTable& table) {
  const tables::Table* open = tables::Table::of(&table);
  if (open == nullptr) return "BINARY";
  const std::uint8_t* collation = const_cast<tables::Table*>(open)->collation();
  const char* name = reinterpret_cast<const char*>(collation + host::kCollationNameAt);
  // The length is bounded because a name that fills its whole area has no terminating zero.
  return std::string(name, strnlen(name, host::kCollationNameSize));
}

}  // namespace vlr::entry
