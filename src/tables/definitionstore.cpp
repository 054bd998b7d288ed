#include "tables/definitionstore.h"

#include <algorithm>
#include <cstring>

#include "pagefile/pagefile.h"
#include "tables/definition.h"
#include "tables/tablestate.h"
#include "tree/recordtree.h"

namespace vlr {
namespace {

static_assert(kDefinitionMismatch == kDefinitionConflict);

// The pieces of one table's definition in its data file.
class TreePieces : public DefinitionPieces {
 public:
  explicit TreePieces(OpenTable* table) : file_(*table->page_file), table_(table_number(table)) {}

  void store(std::uint16_t number, const std::uint8_t* bytes, std::size_t length) override {
    RecordTree(file_).insert(definition_piece_record(table_, number, bytes, length).release());
  }

  std::size_t fetch(std::uint16_t number, std::uint8_t* out) override {
    const std::uint8_t nothing = 0;
    OwnedRecord probe = definition_piece_record(table_, number, &nothing, 0);
    StoredRecord* piece = RecordTree(file_).find_exact(*probe);
    if (piece == nullptr) return 0;
    std::size_t length = std::min<std::size_t>(piece->data_length(), kDefinitionPieceSize);
    std::memcpy(out, piece->data(), length);
    return length;
  }

 private:
  PageFile& file_;
  std::uint32_t table_;
};

void write_to_tree(OpenTable* table) {
  TreePieces pieces(table);
  write_definition(*table, pieces);
}

int check_in_tree(OpenTable* table) {
  TreePieces pieces(table);
  return check_definition(*table, pieces);
}

int read_from_tree(OpenTable* table) {
  TreePieces pieces(table);
  return read_definition(*table, pieces);
}

}  // namespace

DefinitionStore& definition_store() {
  static DefinitionStore store = {&write_to_tree, &check_in_tree, &read_from_tree};
  return store;
}

}  // namespace vlr
