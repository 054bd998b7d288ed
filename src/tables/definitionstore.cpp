#include "tables/definitionstore.h"

#include "pagefile/pagefile.h"
#include "tables/bytes.h"
#include "tables/tablestate.h"
#include "tree/ownedrecord.h"
#include "tree/recordtree.h"

namespace vlr {
namespace {

// The fallback's one piece: key table number, 250, piece 0 (little-endian);
// data record length, field, memo and key counts, 4 bytes each.
constexpr std::uint8_t kDefinitionType = 250;
constexpr std::uint32_t kPieceKeyLength = 7;
constexpr std::uint32_t kPieceDataLength = 16;

OwnedRecord piece_key(const OpenTable* table, std::uint32_t data_length) {
  OwnedRecord record(new_record(kPieceKeyLength, data_length));
  store_be32(record->bytes(), table_number(table));
  record->bytes()[4] = kDefinitionType;
  record->bytes()[5] = 0;
  record->bytes()[6] = 0;
  return record;
}

void shape_of(const OpenTable* table, std::uint8_t* data) {
  store_le32(data, static_cast<std::uint32_t>(table->record_length));
  store_le32(data + 4, static_cast<std::uint32_t>(table->field_count));
  store_le32(data + 8, static_cast<std::uint32_t>(table->memo_count));
  store_le32(data + 12, static_cast<std::uint32_t>(table->key_count));
}

void write_shape(OpenTable* table) {
  OwnedRecord piece = piece_key(table, kPieceDataLength);
  shape_of(table, piece->data());
  RecordTree(*table->page_file).insert(piece.release());
}

int check_shape(OpenTable* table) {
  OwnedRecord probe = piece_key(table, 0);
  StoredRecord* piece = RecordTree(*table->page_file).find_exact(*probe);
  if (piece == nullptr || piece->data_length() != kPieceDataLength) return kDefinitionMismatch;
  std::uint8_t expected[kPieceDataLength];
  shape_of(table, expected);
  for (std::uint32_t i = 0; i < kPieceDataLength; ++i) {
    if (piece->data()[i] != expected[i]) return kDefinitionMismatch;
  }
  return 0;
}

int read_shape(OpenTable* table) {
  OwnedRecord probe = piece_key(table, 0);
  StoredRecord* piece = RecordTree(*table->page_file).find_exact(*probe);
  if (piece == nullptr || piece->data_length() != kPieceDataLength) return kDefinitionMismatch;
  table->record_length = static_cast<std::int32_t>(load_le32(piece->data()));
  return 0;
}

}  // namespace

DefinitionStore& definition_store() {
  static DefinitionStore store = {&write_shape, &check_shape, &read_shape};
  return store;
}

}  // namespace vlr
