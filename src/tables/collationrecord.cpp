/*
 * Reads and writes the record that tells how a table's keys sort and whether its text is OEM.
 * Loading and writing both look it up by a probe that is a bare key without data. Loading copies
 * the stored values into the open table; writing builds a new record from the host's collation and
 * the table's OEM bit.
 */
#include "tables/collationrecord.h"

#include <cstring>

#include "host/collation.h"
#include "pagefile/pagefile.h"
#include "pagefile/bytecoding.h"
#include "tables/opentable.h"
#include "tree/recordtree.h"

namespace vlr::tables {
namespace {

constexpr std::uint8_t kCollationRecordNumber = 1;
constexpr std::uint32_t kOemFlagAt = 0;
constexpr std::uint32_t kTableAt = 1;

}  // namespace

tree::OwnedRecord collation_key(std::uint32_t table, std::uint32_t data_length) {
  tree::OwnedRecord record(pagefile::new_record(kCollationKeyLength, data_length));
  pagefile::put32_be(record->bytes(), table);
  record->bytes()[4] = REC_COLLATION;
  record->bytes()[5] = kCollationRecordNumber;
  return record;
}

bool load_collation(Table& table, bool take_out) {
  tree::RecordTree tree(table.file());
  tree::OwnedRecord probe = collation_key(table.number());
  pagefile::StoredRecord* stored = tree.find_exact(*probe);
  if (stored == nullptr) {
    Hst$AccessColSeqInfo(table.collation(), 0);
    return false;
  }
  // A record too short for the whole table leaves the collation as it was; the flag is still taken
  // if its byte is there.
  if (stored->data_length() >= kCollationDataLength) {
    std::memcpy(table.collation(), stored->data() + kTableAt, kCollationTableSize);
  }
  if (stored->data_length() > kOemFlagAt && stored->data()[kOemFlagAt] != 0) {
    table.block().option_bits |= kOptionOem;
  } else {
    table.block().option_bits &= static_cast<std::uint8_t>(~kOptionOem);
  }
  if (take_out) tree.delete_record(stored);
  return true;
}

void write_collation(Table& table) {
  tree::RecordTree tree(table.file());
  tree::OwnedRecord probe = collation_key(table.number());
  // The old record goes first, because the new one has the same key.
  tree.delete_record(tree.find_exact(*probe));
  tree::OwnedRecord record = collation_key(table.number(), kCollationDataLength);
  record->data()[kOemFlagAt] = table.stores_oem() ? 1 : 0;
  std::uint8_t* collation = table.collation();
  // Refreshes the open table's own copy too, so memory and record agree.
  Hst$AccessColSeqInfo(collation, 0);
  std::memcpy(record->data() + kTableAt, collation, kCollationTableSize);
  tree.insert(record.release());
}

}  // namespace vlr::tables
