// Memos and BLOBs of a record: each is stored beside the data record as a
// run of REC_MEMO pieces of at most 256 content bytes, keyed by record
// number, memo number and piece number. A text memo lives in its buffer; a
// BLOB in a movable global memory block that the driver keeps locked.
#pragma once

#include <cstdint>

#include "host/driverblocks.h"
#include "host/hosterror.h"
#include "tree/ownedrecord.h"

namespace vlr::tables {

struct MemoState;
class Table;

// REC_MEMO: key table number (4, big-endian), 252, record number (4,
// big-endian), memo number (1), piece number (2, big-endian); data the
// piece's bytes, the first piece of a BLOB led by its total length (4,
// little-endian).
constexpr std::uint8_t REC_MEMO = 252;
constexpr std::uint32_t kMemoKeyLength = 12;
// Where a memo piece's key holds the memo's number and, big-endian, the piece.
constexpr std::uint32_t kMemoNumberAt = 9;
constexpr std::uint32_t kMemoPieceAt = 10;
constexpr std::uint32_t kMemoPieceSize = 256;
constexpr std::uint32_t kBlobLengthSize = 4;
// Piece numbers are two bytes: no stored memo or BLOB holds more.
constexpr std::uint32_t kMaxPieces = 0x10000;
constexpr std::uint32_t kMaxStoredMemoBytes = kMaxPieces * kMemoPieceSize;

tree::OwnedRecord memo_key(std::uint32_t table, std::uint32_t record_number, int memo, int piece,
                     std::uint32_t data_length = 0);

// Each answers kNone or kOutOfMemory (a BLOB's memory could not be had).
[[nodiscard]] host::HostError write_new_memos(Table& table, std::uint32_t record_number);
// Replaces the stored memos, leaving pieces that did not change alone.
[[nodiscard]] host::HostError rewrite_memos(Table& table, std::uint32_t record_number);
// Fills the memo buffers (spaces after the stored text) and BLOB blocks;
// under watch the text memos' stored bytes also go to their watch copies.
[[nodiscard]] host::HostError read_memos(Table& table, std::uint32_t record_number, bool under_watch);
void delete_memos(Table& table, std::uint32_t record_number);
// Whether a stored text memo differs from its watch copy.
bool memos_changed_since_read(Table& table, std::uint32_t record_number);
// Gives every text memo without a watch copy one of its declared size;
// kOutOfMemory when memory runs out.
[[nodiscard]] host::HostError make_watch_copies(Table& table);

bool is_blob(const host::MemoDescriptor& memo);

// A BLOB's memory: n == 0 frees it; otherwise the block is reallocated (or
// allocated) to n bytes and locked again. Answers kNone, or kOutOfMemory
// when the memory cannot be had or n is above kMaxStoredMemoBytes, more than
// a record can store (47 would say so too, but 47 makes the entry drop the
// table's driver state at the next call). Refused, the block stays as it was.
[[nodiscard]] host::HostError resize_blob(MemoState& blob, std::uint64_t n);

}  // namespace vlr::tables
