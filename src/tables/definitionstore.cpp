/*
 * Connects the definition walk to a data file by storing and fetching each piece as a record in
 * the file's record tree. An open table supplies its own file, number and descriptor block; a
 * lookup by name finds the number first and reads into descriptors that it owns.
 */
#include "tables/definitionstore.h"

#include <algorithm>
#include <cstring>

#include "pagefile/pagefile.h"
#include "tables/definition.h"
#include "tables/opentable.h"
#include "tables/tablewalks.h"
#include "tree/recordtree.h"

namespace vlr::tables {
namespace {

// The pieces of one table's definition in its data file.
class TreePieces : public DefinitionPieces {
 public:
  TreePieces(pagefile::PageFile& file, std::uint32_t table) : file_(file), table_(table) {}
  explicit TreePieces(Table& table) : TreePieces(table.file(), table.number()) {}

  void store(std::uint16_t number, const std::uint8_t* bytes, std::size_t length) override {
    // release() gives up ownership of the record, so the tree takes it over.
    tree::RecordTree(file_).insert(definition_piece_record(table_, number, bytes, length).release());
  }

  std::size_t fetch(std::uint16_t number, std::uint8_t* out) override {
    const std::uint8_t nothing = 0;
    // Only the key matters for the search, so the probe carries no data.
    tree::OwnedRecord probe = definition_piece_record(table_, number, &nothing, 0);
    pagefile::StoredRecord* piece = tree::RecordTree(file_).find_exact(*probe);
    if (piece == nullptr) return 0;
    // The cap keeps an overlong record from running past out, which has room for one piece.
    std::size_t length = std::min<std::size_t>(piece->data_length(), kDefinitionPieceSize);
    std::memcpy(out, piece->data(), length);
    return length;
  }

 private:
  pagefile::PageFile& file_;
  std::uint32_t table_;
};

}  // namespace

void write_stored_definition(Table& table) {
  TreePieces pieces(table);
  write_definition(table.block(), pieces);
}

int check_stored_definition(Table& table) {
  TreePieces pieces(table);
  return check_definition(table.block(), pieces);
}

int read_stored_definition(Table& table) {
  TreePieces pieces(table);
  return read_definition(table.block(), pieces);
}

StoredDefinition::~StoredDefinition() { free_definition(descriptors_); }

DefinitionLookup read_definition(pagefile::PageFile& file, const std::string& table_name) {
  DefinitionLookup lookup;
  pagefile::StoredRecord* name_record = find_table(file, table_name);
  if (name_record == nullptr) return lookup;
  auto definition = std::make_unique<StoredDefinition>();
  TreePieces pieces(file, table_number_of(*name_record));
  // A conflict and a lack of memory both end as kUnreadable, and the definition is dropped, so
  // callers never see partly built descriptors.
  if (read_definition(definition->descriptors_, pieces) != 0) {
    lookup.status = DefinitionLookup::kUnreadable;
    return lookup;
  }
  lookup.status = DefinitionLookup::kRead;
  lookup.definition = std::move(definition);
  return lookup;
}

}  // namespace vlr::tables
