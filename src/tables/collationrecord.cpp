#include "tables/collationrecord.h"

#include <cstring>

#include "host/collation.h"
#include "pagefile/pagefile.h"
#include "tables/bytes.h"
#include "tables/tablestate.h"
#include "tree/recordtree.h"

namespace vlr {
namespace {

constexpr std::uint8_t kCollationRecordNumber = 1;
constexpr std::uint32_t kOemFlagAt = 0;
constexpr std::uint32_t kTableAt = 1;

}  // namespace

OwnedRecord collation_key(std::uint32_t table, std::uint32_t data_length) {
  OwnedRecord record(new_record(kCollationKeyLength, data_length));
  store_be32(record->bytes(), table);
  record->bytes()[4] = REC_COLLATION;
  record->bytes()[5] = kCollationRecordNumber;
  return record;
}

bool load_collation(OpenTable* table, bool take_out) {
  RecordTree tree(*table->page_file);
  OwnedRecord probe = collation_key(table_number(table));
  StoredRecord* stored = tree.find_exact(*probe);
  if (stored == nullptr) return false;
  if (stored->data_length() >= kCollationDataLength) {
    std::memcpy(table_state(table)->collation, stored->data() + kTableAt, kCollationTableSize);
  }
  if (stored->data_length() > kOemFlagAt && stored->data()[kOemFlagAt] != 0) {
    table->option_bits |= kOptionOem;
  } else {
    table->option_bits &= static_cast<std::uint8_t>(~kOptionOem);
  }
  if (take_out) tree.delete_record(stored);
  return true;
}

void write_collation(OpenTable* table) {
  RecordTree tree(*table->page_file);
  OwnedRecord probe = collation_key(table_number(table));
  tree.delete_record(tree.find_exact(*probe));
  OwnedRecord record = collation_key(table_number(table), kCollationDataLength);
  record->data()[kOemFlagAt] = stores_oem(table) ? 1 : 0;
  std::uint8_t* collation = table_state(table)->collation;
  Hst$AccessColSeqInfo(collation, 0);
  std::memcpy(record->data() + kTableAt, collation, kCollationTableSize);
  tree.insert(record.release());
}

}  // namespace vlr
