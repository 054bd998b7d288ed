/*
 * Moves memos and BLOBs between a record's memory and its run of stored pieces in the record tree.
 * Writing cuts the content into pieces and hands them to the memo's cursor or the tree; reading
 * walks the pieces in key order and places them one behind the other. The walks rest on the key
 * layout of memo_key: a shortened key sorts just before the pieces that begin with it. Text is
 * converted between the two character sets on the way in and out, while watch copies hold the
 * stored form, so that a later comparison needs no conversion.
 */
#include "tables/memos.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/alloc.h"
#include "host/blocks.h"
#include "pagefile/corruption.h"
#include "pagefile/pagefile.h"
#include "pagefile/bytecoding.h"
#include "tables/opentable.h"
#include "tree/cursor.h"
#include "tree/recordtree.h"

namespace vlr::tables {
namespace {

constexpr std::uint32_t kRecordPrefixLength = 9;  // table, 252, record number
constexpr std::uint32_t kMemoPrefixLength = 10;   // ... and the memo number
constexpr std::uint32_t kPieceNumberAt = 10;

// Conversion applies to text in a table that stores OEM characters; a memo flagged kMemoBinary
// passes through unchanged.
bool converts(const Table& table, const host::MemoDescriptor& memo) {
  return table.stores_oem() && (memo.flags & kMemoBinary) == 0;
}

// A borrowed view: bytes points into the memo buffer or the BLOB's block, so it must not be used
// after either is changed or resized.
struct Content {
  const std::uint8_t* bytes;
  std::uint32_t length;
};

// A text memo without its trailing spaces; a BLOB's data.
Content content_of(Table& table, int m) {
  const host::MemoDescriptor& memo = table.memo_descriptor(m);
  if (is_blob(memo)) {
    const MemoState& blob = table.memo(m);
    return {blob.address, blob.length};
  }
  // A missing buffer counts as an empty memo. The trimming works on the length alone and leaves
  // the buffer as it is: "ab" followed by six spaces gives 2, and a memo of nothing but spaces
  // gives 0.
  std::uint32_t length = memo.buffer == nullptr ? 0 : static_cast<std::uint32_t>(memo.size);
  while (length > 0 && memo.buffer[length - 1] == ' ') --length;
  return {reinterpret_cast<const std::uint8_t*>(memo.buffer), length};
}

// Builds the pieces in memory, already in stored form, without touching the tree. A text of 300
// bytes gives pieces of 256 and 44; a BLOB of 600 gives data of 260, 256 and 88, as the first
// piece also carries the length. Empty content gives no piece.
std::vector<tree::OwnedRecord> cut_pieces(Table& table, int m, std::uint32_t record_number) {
  const host::MemoDescriptor& memo = table.memo_descriptor(m);
  Content content = content_of(table, m);
  std::vector<tree::OwnedRecord> pieces;
  const bool blob = is_blob(memo);
  for (std::uint32_t at = 0, piece = 0; at < content.length; at += kMemoPieceSize, ++piece) {
    std::uint32_t size = std::min(kMemoPieceSize, content.length - at);
    std::uint32_t lead = blob && piece == 0 ? kBlobLengthSize : 0;
    tree::OwnedRecord record = memo_key(table.number(), record_number, m, static_cast<int>(piece), lead + size);
    std::uint8_t* data = record->data();
    // This is the length of the whole BLOB, not of the piece, so that a reader can get the full
    // block before it places anything.
    if (lead != 0) pagefile::put32(data, content.length);
    if (converts(table, memo)) {
      platform::CharToOemBuffA(reinterpret_cast<const char*>(content.bytes + at),
                               reinterpret_cast<char*>(data + lead), size);
    } else {
      std::memcpy(data + lead, content.bytes + at, size);
    }
    pieces.push_back(std::move(record));
  }
  return pieces;
}

tree::OwnedRecord prefix_probe(std::uint32_t table, std::uint32_t record_number, int memo,
                         std::uint32_t length) {
  tree::OwnedRecord probe = memo_key(table, record_number, memo, 0);
  // The key is built in full and then cut short: 10 bytes match one memo, 9 match a record's memos
  // together. With no data, the total length equals the key length.
  probe->key_length = probe->total_length = static_cast<std::uint16_t>(length);
  return probe;
}

bool shares_prefix(const pagefile::StoredRecord* record, const pagefile::StoredRecord& probe) {
  // The length is tested first because a neighbour of another kind may have a shorter key, and the
  // comparison must not read past it.
  return record != nullptr && record->key_length >= kMemoKeyLength &&
         std::memcmp(record->bytes(), probe.bytes(), probe.key_length) == 0;
}

// The stored piece after position that still begins with prefix (the
// memo's, or the record's for every memo).
pagefile::StoredRecord* piece_after(tree::RecordTree& tree, const pagefile::StoredRecord& position, const pagefile::StoredRecord& prefix) {
  pagefile::StoredRecord* record = tree.next_after(position);
  return shares_prefix(record, prefix) ? record : nullptr;
}

pagefile::StoredRecord* first_piece(tree::RecordTree& tree, const pagefile::StoredRecord& prefix) {
  // The prefix is itself the starting position. As a shorter key it sorts before the pieces that
  // begin with it, so the record after it is the first piece, if there is one.
  return piece_after(tree, prefix, prefix);
}

tree::OwnedRecord position_of(const pagefile::StoredRecord& piece) {
  return tree::OwnedRecord(pagefile::key_copy(piece));
}

// Deletes the stored pieces from piece number `from` on.
void delete_pieces_from(tree::RecordTree& tree, Table& table, std::uint32_t record_number, int m,
                        int from) {
  tree::OwnedRecord probe = prefix_probe(table.number(), record_number, m, kMemoPrefixLength);
  tree::OwnedRecord start = memo_key(table.number(), record_number, m, from);
  for (;;) {
    // Looks up the same key again after each deletion instead of stepping on from a deleted
    // record. next_after passes over the key it is given, so an exact match has to be tried first;
    // next_after then also copes with gaps in the numbering.
    pagefile::StoredRecord* record = tree.find_exact(*start);
    if (record == nullptr) record = tree.next_after(*start);
    if (!shares_prefix(record, *probe)) return;
    tree.delete_record(record);
  }
}

bool same_record(const pagefile::StoredRecord& a, const pagefile::StoredRecord& b) {
  return a.total_length == b.total_length && a.key_length == b.key_length &&
         std::memcmp(a.bytes(), b.bytes(), a.total_length) == 0;
}

void insert_piece(Table& table, int m, tree::OwnedRecord piece) {
  // A table without memo states goes straight to the tree. With a cursor the piece is handed to it
  // instead; in both cases ownership passes on.
  MemoState* state = table.has_memo_states() ? &table.memo(m) : nullptr;
  if (state != nullptr && state->cursor != nullptr) {
    state->cursor->set_inserting(piece.release());
  } else {
    tree::RecordTree(table.file()).insert(piece.release());
  }
}

// Copies a stored piece's content into the memo at offset, as far as the
// memo holds.
void place(Table& table, int m, const std::uint8_t* bytes, std::uint32_t size, std::uint32_t offset,
           char* watch) {
  const host::MemoDescriptor& memo = table.memo_descriptor(m);
  std::uint8_t* target;
  std::uint32_t room;
  if (is_blob(memo)) {
    MemoState& blob = table.memo(m);
    target = blob.address;
    room = blob.length;
  } else {
    target = reinterpret_cast<std::uint8_t*>(memo.buffer);
    room = memo.buffer == nullptr ? 0 : static_cast<std::uint32_t>(memo.size);
  }
  // Stored content beyond the memo's room is dropped. With room for 300, a 256-byte piece at
  // offset 256 is cut to 44 bytes, and a piece at 512 is skipped.
  if (offset >= room) return;
  size = std::min(size, room - offset);
  // The watch copy takes the bytes before conversion, because memos_changed_since_read compares it
  // with the stored pieces directly.
  if (watch != nullptr) std::memcpy(watch + offset, bytes, size);
  if (converts(table, memo)) {
    platform::OemToCharBuffA(reinterpret_cast<const char*>(bytes),
                             reinterpret_cast<char*>(target + offset), size);
  } else {
    std::memcpy(target + offset, bytes, size);
  }
}

HostError read_memo(Table& table, int m, std::uint32_t record_number, bool under_watch) {
  host::MemoDescriptor& memo = table.memo_descriptor(m);
  MemoState* state = &table.memo(m);
  const bool blob = is_blob(memo);
  tree::RecordTree tree(table.file());
  tree::OwnedRecord prefix = prefix_probe(table.number(), record_number, m, kMemoPrefixLength);
  tree::OwnedRecord position;
  // BLOBs are not watched. A null watch turns off the copying in place and the filling at the end.
  char* watch = !blob && under_watch && state != nullptr ? state->watch_copy : nullptr;
  std::uint32_t offset = 0;
  bool first = true;
  for (pagefile::StoredRecord* piece = first_piece(tree, *prefix); piece != nullptr;
       piece = piece_after(tree, *position, *prefix)) {
    // Keeps a copy of the key, so the next step of the walk does not depend on the piece just
    // read.
    position = position_of(*piece);
    const std::uint8_t* bytes = piece->data();
    std::uint32_t size = piece->data_length();
    // The block must have its full size before place runs, as place takes its room from
    // blob.length. A length above the storable maximum is reported as corruption before memory is
    // asked for.
    if (blob && first && size >= kBlobLengthSize) {
      const std::uint32_t length = pagefile::get32(bytes);
      if (length > kMaxStoredMemoBytes) raise_corruption(pagefile::Corruption::kBlobBeyondPieces);
      if (resize_blob(*state, length) != HostError::kNone) return HostError::kOutOfMemory;
      bytes += kBlobLengthSize;
      // Without the length bytes, offset counts content alone: a first piece of 260 data bytes
      // advances it by 256, which is where the second belongs.
      size -= kBlobLengthSize;
    }
    first = false;
    place(table, m, bytes, size, offset, watch);
    offset += size;
  }
  if (blob) {
    // No piece at all means an empty BLOB, so an earlier record's block is freed. The answer can
    // be ignored because a size of 0 gives kNone.
    if (first) (void)resize_blob(*state, 0);
    return HostError::kNone;
  }
  std::uint32_t size = memo.buffer == nullptr ? 0 : static_cast<std::uint32_t>(memo.size);
  // Clears what an earlier record left behind. With 300 bytes stored in a memo of 500, bytes 300
  // to 499 become spaces in the buffer and zeros in the watch copy, and watch_length becomes 300.
  if (offset < size) std::memset(memo.buffer + offset, ' ', size - offset);
  if (watch != nullptr) {
    if (offset < size) std::memset(watch + offset, 0, size - offset);
    state->watch_length = std::min(offset, size);
  }
  return HostError::kNone;
}

}  // namespace

bool is_blob(const host::MemoDescriptor& memo) { return (memo.flags & kMemoBlob) != 0; }

tree::OwnedRecord memo_key(std::uint32_t table, std::uint32_t record_number, int memo, int piece,
                     std::uint32_t data_length) {
  tree::OwnedRecord record(pagefile::new_record(kMemoKeyLength, data_length));
  std::uint8_t* key = record->bytes();
  // Big-endian numbers make byte order equal number order, which keeps a memo's pieces together
  // and in sequence. Table 1, record 2, memo 0, piece 1 gives 00 00 00 01 FC 00 00 00 02 00 00 01.
  pagefile::put32_be(key, table);
  key[4] = REC_MEMO;
  pagefile::put32_be(key + 5, record_number);
  key[9] = static_cast<std::uint8_t>(memo);
  pagefile::put16_be(key + kPieceNumberAt, static_cast<std::uint16_t>(piece));
  return record;
}

// Inserts without looking for stored pieces, so the record number must not have memos yet;
// rewrite_memos is for a record that has.
HostError write_new_memos(Table& table, std::uint32_t record_number) {
  for (int m = 0; m < table.memo_count(); ++m) {
    for (tree::OwnedRecord& piece : cut_pieces(table, m, record_number)) insert_piece(table, m, std::move(piece));
  }
  return HostError::kNone;
}

HostError rewrite_memos(Table& table, std::uint32_t record_number) {
  tree::RecordTree tree(table.file());
  for (int m = 0; m < table.memo_count(); ++m) {
    std::vector<tree::OwnedRecord> pieces = cut_pieces(table, m, record_number);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      pagefile::StoredRecord* stored = tree.find_exact(*pieces[i]);
      // Both sides are in stored form, so they compare byte for byte. A BLOB's first piece holds
      // the total length and therefore differs as soon as the length does.
      if (stored != nullptr && same_record(*stored, *pieces[i])) continue;
      // The old piece has the same key as the new one, so it goes before the new one comes in.
      if (stored != nullptr) tree.delete_record(stored);
      insert_piece(table, m, std::move(pieces[i]));
    }
    // Removes the tail of a memo that became shorter. Going from 600 to 300 bytes leaves pieces 0
    // and 1, so deletion starts at 2.
    delete_pieces_from(tree, table, record_number, m, static_cast<int>(pieces.size()));
  }
  return HostError::kNone;
}

HostError read_memos(Table& table, std::uint32_t record_number, bool under_watch) {
  for (int m = 0; m < table.memo_count(); ++m) {
    // Stops at the first failure; memos with lower numbers have been filled by then.
    if (HostError error = read_memo(table, m, record_number, under_watch); error != HostError::kNone) {
      return error;
    }
  }
  return HostError::kNone;
}

void delete_memos(Table& table, std::uint32_t record_number) {
  tree::RecordTree tree(table.file());
  // The 9-byte prefix ends before the memo number, so the 0 passed here has no effect and the
  // pieces of the record's memos are matched together. The search starts over from the prefix
  // because the piece just found is deleted.
  tree::OwnedRecord probe = prefix_probe(table.number(), record_number, 0, kRecordPrefixLength);
  for (pagefile::StoredRecord* piece = first_piece(tree, *probe); piece != nullptr;
       piece = first_piece(tree, *probe)) {
    tree.delete_record(piece);
  }
}

bool memos_changed_since_read(Table& table, std::uint32_t record_number) {
  tree::RecordTree tree(table.file());
  for (int m = 0; m < table.memo_count(); ++m) {
    const host::MemoDescriptor& memo = table.memo_descriptor(m);
    const MemoState* state = &table.memo(m);
    // Memos without a watch copy have nothing to compare with and do not count as changed.
    if (is_blob(memo) || state->watch_copy == nullptr) continue;
    const std::uint32_t size = static_cast<std::uint32_t>(memo.size);
    tree::OwnedRecord prefix = prefix_probe(table.number(), record_number, m, kMemoPrefixLength);
    tree::OwnedRecord position;
    std::uint32_t offset = 0;
    for (pagefile::StoredRecord* piece = first_piece(tree, *prefix); piece != nullptr;
         piece = piece_after(tree, *position, *prefix)) {
      position = position_of(*piece);
      // Cut to what is left of the memo, so the comparison stays inside the watch copy. A piece
      // that reaches further has a different length and counts as a change.
      std::uint32_t length = std::min<std::uint32_t>(piece->data_length(), size - std::min(offset, size));
      if (length != piece->data_length() ||
          std::memcmp(piece->data(), state->watch_copy + offset, length) != 0) {
        return true;
      }
      // Counts the matching bytes. The final test on this sum also catches growth: 100 bytes read
      // and 120 stored now differ even if the added bytes equal the zeros behind the watched text.
      offset += length;
    }
    // A memo shortened by another writer changed too.
    if (offset != state->watch_length) return true;
  }
  return false;
}

HostError make_watch_copies(Table& table) {
  for (int m = 0; m < table.memo_count(); ++m) {
    host::MemoDescriptor& memo = table.memo_descriptor(m);
    MemoState* state = &table.memo(m);
    // Existing copies are kept, so the call can be repeated. If memory runs out, copies already
    // made stay with their memos.
    if (is_blob(memo) || state->watch_copy != nullptr) continue;
    // The extra byte means that a memo of declared size 0 still asks for a block.
    state->watch_copy = static_cast<char*>(host::allocate_zeroed(static_cast<std::size_t>(memo.size) + 1));
    if (state->watch_copy == nullptr) return HostError::kOutOfMemory;
    state->watch_length = 0;
  }
  return HostError::kNone;
}

HostError resize_blob(MemoState& blob, std::uint64_t n) {
  using namespace platform;
  // Refused before any block is touched, so that a BLOB too large to store
  // never reaches a write and the file stays sound.
  if (n > kMaxStoredMemoBytes) return HostError::kOutOfMemory;
  // Block, address and length are cleared together, so that a freed BLOB reads as empty.
  if (n == 0) {
    if (blob.block != nullptr) {
      GlobalUnlock(blob.block);
      GlobalFree(blob.block);
    }
    blob.block = nullptr;
    blob.address = nullptr;
    blob.length = 0;
    return HostError::kNone;
  }
  HGLOBAL block;
  if (blob.block != nullptr) {
    // The block is held locked between calls, so it is unlocked before it is reallocated. A
    // movable block may change its place, which is why the address is fetched again below.
    GlobalUnlock(blob.block);
    block = GlobalReAlloc(blob.block, n, GMEM_MOVEABLE);
  } else {
    block = GlobalAlloc(GMEM_MOVEABLE, n);
  }
  if (block == nullptr) {
    // A failed GlobalReAlloc leaves the old block valid. Locking it again restores the address,
    // and the length was not touched.
    if (blob.block != nullptr) blob.address = static_cast<std::uint8_t*>(GlobalLock(blob.block));
    return HostError::kOutOfMemory;
  }
  blob.block = block;
  blob.length = static_cast<std::uint32_t>(n);
  blob.address = static_cast<std::uint8_t*>(GlobalLock(block));
  return HostError::kNone;
}

}  // namespace vlr::tables
