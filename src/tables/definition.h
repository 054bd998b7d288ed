// A table's stored definition: record length, fields, memos and keys as one
// byte stream, written, checked against a declaration and read back by one
// walk over the descriptors, and kept in 512-byte pieces. The pieces come
// from and go to a DefinitionPieces, so the walk knows nothing of where they
// live (the table's REC_DEFINITION records, or memory in tests).
//
// The stream: version (word: 2 when a memo is a BLOB, else 1), record
// length, field, memo and key counts (words); per field its type (byte),
// offset (word), name (text), elements, total size, overlay flag and item
// number (words), then for types 10 and 11 decimals and element size
// (bytes), for types 18 to 20 element size (word) and picture (text); per
// memo name and second name (texts), size and flags (words); per key name
// and second name (texts), flags (byte), component count (word) and per
// component its field's position from 0 and a descending flag (words).
// Words are 2 bytes little-endian; a text is its characters and a zero
// byte, the empty text 0 0, an absent text 0 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/driverblocks.h"
#include "host/driverlimits.h"
#include "tree/ownedrecord.h"

namespace vlr::tables {

// The definition counts fields (group members included) in one word.
constexpr std::int32_t kMaxFields = 0xFFFF;
// The longest key part two separators can share a page with: beyond it a
// root split would never end.
constexpr std::int32_t kMaxKeyPart = 7531;

// REC_DEFINITION record: key table number (4, big-endian), 250, piece
// number (2, little-endian: pieces are only ever fetched by exact key);
// data the piece, 512 bytes but the last, which holds 1 to 512.
constexpr std::uint8_t REC_DEFINITION = 250;
constexpr std::uint32_t kDefinitionKeyLength = 7;
constexpr std::size_t kDefinitionPieceSize = 512;
// Piece numbers are two bytes: a stream ends with piece 65535.
constexpr std::uint32_t kDefinitionPieceLimit = 0x10000;

// Check results. Both 0 and 1 accept the declaration.
constexpr int kDefinitionSame = 0;
constexpr int kDefinitionRenamed = 1;  // only names or pictures differ
constexpr int kDefinitionConflict = 2;

// Where a definition's pieces are stored and fetched, by piece number.
class DefinitionPieces {
 public:
  virtual ~DefinitionPieces() = default;
  virtual void store(std::uint16_t number, const std::uint8_t* bytes, std::size_t length) = 0;
  // Copies the piece into out (room for kDefinitionPieceSize bytes) and
  // answers its length; 0 when there is no such piece.
  virtual std::size_t fetch(std::uint16_t number, std::uint8_t* out) = 0;
};

// Pieces kept in memory, in piece order.
class PieceList : public DefinitionPieces {
 public:
  void store(std::uint16_t number, const std::uint8_t* bytes, std::size_t length) override;
  std::size_t fetch(std::uint16_t number, std::uint8_t* out) override;
  std::vector<std::vector<std::uint8_t>> pieces;
};

// Stores the table's definition as pieces 0, 1, ... The table is left as it is.
void write_definition(host::OpenTable& table, DefinitionPieces& pieces);

// Compares the declared descriptors with the stored definition: version,
// record length, counts; per field type, offset, elements, total size,
// overlay flag and item number, and the decimals and element sizes; per
// memo the size unless it is a BLOB; per key its flags but 0x10, its
// component count and each component. Names and pictures only yield
// kDefinitionRenamed. The table is left as it is.
int check_definition(host::OpenTable& table, DefinitionPieces& pieces);

// Builds the table's descriptors (which must be empty) from the stored
// definition and sets its record length; no record buffer and no memo
// buffers are made. A definition the driver cannot serve (beyond its
// limits, a field outside the record, a component naming no field or a
// field with several elements, a stream that runs past its last possible
// piece) is kDefinitionConflict and out of memory
// 8; in both cases nothing is left built.
int read_definition(host::OpenTable& table, DefinitionPieces& pieces);

// Frees the descriptors read_definition builds (their texts and arrays)
// and empties them; attach's descriptors are owned the same way.
void free_definition(host::OpenTable& table);

// A REC_DEFINITION record holding one piece.
tree::OwnedRecord definition_piece_record(std::uint32_t table_number, std::uint16_t number,
                                    const std::uint8_t* bytes, std::size_t length);

}  // namespace vlr::tables
