#include "api/filelist.h"

#include <cstring>
#include <optional>

#include "host/collation.h"
#include "host/hosterror.h"
#include "pagefile/corruption.h"
#include "pagefile/sharing.h"
#include "pagefile/pagefile.h"
#include "pagefile/bytecoding.h"
#include "tables/keyvalue.h"
#include "tables/metadata.h"
#include "tables/openfiles.h"
#include "tables/opentable.h"
#include "tables/tablewalks.h"
#include "tree/recordtree.h"

namespace vellanor {
namespace {

constexpr unsigned kReadShared = 0x40;

// While it lives, a corruption met on this thread unwinds to the caller as
// it would to the entry's trap; the reporter before it comes back after.
class UnwindingScope {
 public:
  UnwindingScope() : outer_(vlr::pagefile::install_corruption_reporter(&unwinding_)) {}
  ~UnwindingScope() { vlr::pagefile::install_corruption_reporter(outer_); }
  UnwindingScope(const UnwindingScope&) = delete;
  UnwindingScope& operator=(const UnwindingScope&) = delete;

 private:
  vlr::pagefile::UnwindingReporter unwinding_;
  vlr::pagefile::CorruptionReporter* outer_;
};

// The count or the mark of a table's or key's metadata record; nothing
// when the record is missing.
std::optional<std::uint32_t> metadata_value(vlr::pagefile::PageFile& file, std::uint32_t table, int index, std::uint32_t at) {
  vlr::tree::OwnedRecord probe = vlr::tables::metadata_record(table, index);
  probe->total_length = probe->key_length;
  vlr::pagefile::StoredRecord* record = vlr::tree::RecordTree(file).find_exact(*probe);
  if (record == nullptr || record->data_length() < vlr::tables::kMetadataDataLength) return std::nullopt;
  return vlr::pagefile::get32(record->data() + at);
}

StoredTable stored_table(vlr::pagefile::PageFile& file, const std::string& name, bool counts) {
  StoredTable table{name, 0, std::nullopt};
  if (!counts) return table;
  if (vlr::pagefile::StoredRecord* record = vlr::tables::find_table(file, name)) table.number = vlr::tables::table_number_of(*record);
  table.records = metadata_value(file, table.number, vlr::tables::kTableIndex, vlr::tables::kMetadataCountAt);
  return table;
}

}  // namespace

TableList list_tables(const std::string& file_name, const std::string& owner, bool counts) {
  TableList list;
  UnwindingScope unwinding;
  vlr::tables::SharedOpen opened{};
  try {
    opened = vlr::tables::share_open(file_name, owner.c_str(), kReadShared);
    if (opened.error != host::HostError::kNone) {
      list.error = host::to_int(opened.error);
    } else if (vlr::tables::share_count(opened.file) > 1 && vlr::pagefile::begin_access(*opened.file, true) != vlr::pagefile::Access::kGranted) {
      // A file that tables of this process hold open is made current first;
      // a fresh open already is.
      list.error = host::to_int(host::HostError::kAccessDenied);
    } else {
      for (auto name = vlr::tables::next_table_name(*opened.file, std::nullopt); name;
           name = vlr::tables::next_table_name(*opened.file, name)) {
        list.tables.push_back(stored_table(*opened.file, *name, counts));
      }
      (void)vlr::pagefile::end_access(*opened.file);
    }
  } catch (const vlr::pagefile::DataCorruption& corruption) {
    list.error = host::to_int(host::HostError::kFileError);
    list.corruption = corruption.number();
  }
  if (opened.file != nullptr) (void)vlr::tables::share_close(opened.file);
  return list;
}

std::uint32_t key_mark(const host::OpenTable& block, int key) {
  vlr::tables::Table* table = vlr::tables::Table::of(&block);
  if (table == nullptr || !table->has_file()) return 0;
  vlr::pagefile::PageFile& file = table->file();
  UnwindingScope unwinding;
  std::optional<std::uint32_t> mark;
  try {
    // An updating process holds the writer lock, and so sees the file as it is.
    const bool reading = !file.in_update();
    if (reading && vlr::pagefile::begin_access(file, true) != vlr::pagefile::Access::kGranted) return 0;
    mark = metadata_value(file, table->number(), key, vlr::tables::kMetadataSecondAt);
    if (reading) (void)vlr::pagefile::end_access(file);
  } catch (const vlr::pagefile::DataCorruption&) {
    return 0;
  }
  return mark.value_or(0);
}

std::string encoded_key(const host::OpenTable& block, int key, const std::uint8_t* record) {
  const vlr::tables::Table* table = vlr::tables::Table::of(&block);
  const host::KeyDescriptor& descriptor = block.keys[key];
  std::string bytes(vlr::tables::key_length(descriptor), '\0');
  vlr::tables::encode(descriptor, record, table->key_context(), reinterpret_cast<std::uint8_t*>(bytes.data()));
  return bytes;
}

std::string collation_name(const host::OpenTable& table) {
  const vlr::tables::Table* open = vlr::tables::Table::of(&table);
  if (open == nullptr) return "BINARY";
  const std::uint8_t* collation = const_cast<vlr::tables::Table*>(open)->collation();
  const char* name = reinterpret_cast<const char*>(collation + host::kCollationNameAt);
  return std::string(name, strnlen(name, host::kCollationNameSize));
}

}  // namespace vellanor
