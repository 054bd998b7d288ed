/*
 * Sorts the records of a salvage into one bucket per table number, then writes the tables into a
 * newly created page file under a single update. A table's name, definition and collation go in
 * first and the definition is read back from the new file, because it gives the record length,
 * memo count and keys that decide what else comes across. Data records follow, then memos, and
 * last the metadata, when the counts are known. The highest number met on the way becomes the
 * file's number.
 */
#include "tables/recovery.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <utility>

#include "host/blocks.h"
#include "host/driverblocks.h"
#include "pagefile/accessguard.h"
#include "pagefile/bytecoding.h"
#include "pagefile/fileops.h"
#include "pagefile/osfile.h"
#include "pagefile/pagefile.h"
#include "pagefile/sharing.h"
#include "tables/collationrecord.h"
#include "tables/datarecords.h"
#include "tables/definition.h"
#include "tables/definitionstore.h"
#include "tables/memos.h"
#include "tables/metadata.h"
#include "tables/tablename.h"
#include "tree/ownedrecord.h"
#include "tree/recordtree.h"

namespace vlr::tables {

namespace {

// The new file is made, and held against every other process while it is
// written.
constexpr unsigned kRecoveryOpenFlags = pagefile::kOpenCreate | 0x02 | 0x10;

// Where the parts of the keys this file reads lie.
constexpr std::size_t kTypeAt = 4;
constexpr std::size_t kDataNumberAt = 5;      // REC_DATA: the record number
constexpr std::size_t kDefinitionPieceAt = 5;  // REC_DEFINITION: the piece, little-endian
constexpr std::size_t kTableNameNumberLength = 4;

const std::uint8_t* bytes_at(const std::string& bytes, std::size_t at) {
  return reinterpret_cast<const std::uint8_t*>(bytes.data() + at);
}


using Piece = std::pair<std::string, std::string>;  // key, data

// What the salvage found of one table number.
struct FoundTable {
  std::vector<std::string> names;
  std::map<std::uint32_t, Piece> definition;  // by piece number
  std::optional<Piece> collation;
  std::map<std::uint32_t, Piece> data;  // by record number
  // Keyed by record and memo number. The pieces stay in the order the salvage lists them, which
  // memo_whole needs to be piece order.
  std::map<std::pair<std::uint32_t, int>, std::vector<std::pair<std::uint32_t, Piece>>> memos;
  std::uint32_t flags = 0;          // the table's metadata second value
};

// highest comes in with the salvage's last number and is raised by the table numbers and data
// record numbers met here. A key long enough to hold a type byte makes a bucket even if its record
// is of no use, so a bucket may be empty.
std::map<std::uint32_t, FoundTable> sort_by_table(const tree::Salvage& salvage, std::uint32_t& highest) {
  std::map<std::uint32_t, FoundTable> tables;
  for (const auto& [key, data] : salvage.records) {
    // A char may be signed, so without the cast a lead byte of 0x80 or more would compare as
    // negative. An empty key reads as 0 here and falls to the length test below.
    const auto lead = static_cast<std::uint8_t>(key[0]);
    if (lead == REC_TABLENAME) {
      if (key.size() >= 2 && data.size() == kTableNameNumberLength) {
        const std::uint32_t number = pagefile::get32_be(bytes_at(data, 0));
        tables[number].names.push_back(key.substr(1));
        highest = std::max(highest, number);
      }
      continue;
    }
    if (lead > REC_TABLENAME || key.size() <= kTypeAt) continue;  // a commit record
    const std::uint32_t number = pagefile::get32_be(bytes_at(key, 0));
    highest = std::max(highest, number);
    FoundTable& table = tables[number];
    const auto type = static_cast<std::uint8_t>(key[kTypeAt]);
    if (type == REC_DEFINITION && key.size() == kDefinitionKeyLength) {
      const auto* p = reinterpret_cast<const std::uint8_t*>(key.data() + kDefinitionPieceAt);
      // The piece number is little-endian: bytes 01 00 are piece 1, and 00 01 are piece 256, which
      // precedes it in key order. The map restores numeric order. Memo pieces, below, are
      // big-endian.
      table.definition[p[0] | p[1] << 8] = {key, data};
    } else if (type == REC_COLLATION) {
      table.collation = Piece{key, data};
    } else if (type == REC_DATA && key.size() == kDataKeyLength) {
      const std::uint32_t record = pagefile::get32_be(bytes_at(key, kDataNumberAt));
      table.data[record] = {key, data};
      highest = std::max(highest, record);
    } else if (type == REC_MEMO && key.size() == kMemoKeyLength) {
      const std::uint32_t record = pagefile::get32_be(bytes_at(key, kDataNumberAt));
      const int memo = static_cast<std::uint8_t>(key[kMemoNumberAt]);
      const auto* p = reinterpret_cast<const std::uint8_t*>(key.data() + kMemoPieceAt);
      table.memos[{record, memo}].push_back({static_cast<std::uint32_t>(p[0] << 8 | p[1]), {key, data}});
    } else if (type == REC_METADATA && key.size() == kMetadataKeyLength &&
               static_cast<std::uint8_t>(key[kTypeAt + 1]) == kTableIndex &&
               data.size() == kMetadataDataLength) {
      // The count beside it is not kept: it is made afresh from the records written.
      table.flags = pagefile::get32(bytes_at(data, kMetadataSecondAt));
    }
  }
  return tables;
}

// Whether the pieces of a definition run from 0 with none missing: every
// piece but the last is whole.
bool definition_whole(const FoundTable& table) {
  // Pieces 0, 1 and 3 fail at the third, where 2 is expected. With no piece the loop does nothing
  // and the last line answers false.
  std::uint32_t expected = 0;
  for (const auto& [number, piece] : table.definition) {
    if (number != expected++) return false;
    if (number + 1 != table.definition.size() && piece.second.size() != kDefinitionPieceSize) {
      return false;
    }
  }
  return !table.definition.empty();
}

// Whether a memo's pieces (in key order) are all there: numbered from 0,
// every one but the last whole, and a BLOB's stated length met.
bool memo_whole(const std::vector<std::pair<std::uint32_t, Piece>>& pieces, bool blob) {
  std::uint64_t content = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i].first != i) return false;
    // A BLOB's first piece begins with its length, which is not content, so a whole one is longer
    // than kMemoPieceSize by that field.
    const std::size_t lead = blob && i == 0 ? kBlobLengthSize : 0;
    const std::size_t size = pieces[i].second.second.size();
    if (size < lead) return false;
    if (i + 1 != pieces.size() && size - lead != kMemoPieceSize) return false;
    content += size - lead;
  }
  // The loop has refused a first piece too short for the length read here. A plain memo states no
  // length, so numbering and piece sizes alone decide for it.
  return !blob || (!pieces.empty() && pagefile::get32(bytes_at(pieces[0].second.second, 0)) == content);
}

pagefile::StoredRecord* record_of(const std::string& key, const std::string& data) {
  pagefile::StoredRecord* record = pagefile::new_record(static_cast<std::uint32_t>(key.size()),
                                    static_cast<std::uint32_t>(data.size()));
  std::memcpy(record->bytes(), key.data(), key.size());
  std::memcpy(record->data(), data.data(), data.size());
  return record;
}

std::string table_name_key(const std::string& name) {
  return std::string(1, static_cast<char>(REC_TABLENAME)) + name;
}

std::string be32(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>(value >> (24 - 8 * i));
  return bytes;
}

class Writer {
 public:
  explicit Writer(pagefile::PageFile& file) : file_(file), tree_(file) {}

  void insert(const std::string& key, const std::string& data) { tree_.insert(record_of(key, data)); }
  // Used to take back records that write has just inserted.
  void erase(const std::string& key) {
    tree::OwnedRecord probe(record_of(key, {}));
    tree_.delete_record(tree_.find_exact(*probe));
  }

  // Writes one table; answers what came across.
  RecoveredTable write(std::uint32_t number, const FoundTable& found, std::string name, bool renamed) {
    RecoveredTable out;
    out.name = std::move(name);
    out.number = number;
    out.renamed = renamed;
    const auto lost_all = [&](const char* why) {
      out.left_out = why;
      out.records_lost = static_cast<std::uint32_t>(found.data.size());
      out.memos_lost = static_cast<std::uint32_t>(found.memos.size());
      return out;
    };
    if (!definition_whole(found)) return lost_all("its definition is not all there");
    const std::string name_key = table_name_key(out.name);
    insert(name_key, be32(number));
    for (const auto& [piece_number, piece] : found.definition) insert(piece.first, piece.second);
    if (found.collation) insert(found.collation->first, found.collation->second);
    // The table is looked up by name in the new file, so its name and definition records must be
    // in before this call.
    const DefinitionLookup lookup = read_definition(file_, out.name);
    if (lookup.status != DefinitionLookup::kRead) {
      // Takes out what was inserted above, so that a table reported as left out leaves none of
      // these records behind.
      if (found.collation) erase(found.collation->first);
      for (const auto& [piece_number, piece] : found.definition) erase(piece.first);
      erase(name_key);
      return lost_all("its definition cannot be read");
    }
    const host::OpenTable& descriptors = lookup.definition->descriptors();
    // The map runs in ascending order, so the first record written sets this: with 7 of the wrong
    // length and 9 and 12 right, it becomes 9. It stays 0 when no record came across.
    std::uint32_t lowest = 0;
    for (const auto& [record, piece] : found.data) {
      if (piece.second.size() != static_cast<std::size_t>(descriptors.record_length)) {
        ++out.records_lost;
        continue;
      }
      insert(piece.first, piece.second);
      if (lowest == 0) lowest = record;
      ++out.records;
    }
    for (const auto& [where, pieces] : found.memos) {
      const auto& [record, memo] = where;
      const auto kept = found.data.find(record);
      // The memo number is compared with memo_count before it indexes the descriptors. The
      // record's length is tested again because found.data still holds the records the loop above
      // refused.
      const bool whole =
          memo < descriptors.memo_count && kept != found.data.end() &&
          kept->second.second.size() == static_cast<std::size_t>(descriptors.record_length) &&
          memo_whole(pieces, is_blob(descriptors.memos[memo]));
      if (!whole) {
        ++out.memos_lost;
        continue;
      }
      for (const auto& [piece_number, piece] : pieces) insert(piece.first, piece.second);
      ++out.memos;
    }
    write_metadata(number, kTableIndex, out.records, found.flags);
    for (int k = 0; k < descriptors.key_count; ++k) {
      const host::KeyDescriptor& key = descriptors.keys[k];
      if ((key.flags & host::kKeyFlagRunTime) != 0) continue;  // its entries live in no file
      // The lowest record becomes the key's mark. TableCheck excuses records from the mark on, so
      // these still empty keys are not reported as lacking entries.
      write_metadata(number, key.number_in_file, 0, lowest);
      ++out.keys;
    }
    return out;
  }

 private:
  void write_metadata(std::uint32_t table, int index, std::uint32_t count, std::uint32_t second) {
    tree::OwnedRecord record = metadata_record(table, index);
    pagefile::put32(record->data() + kMetadataCountAt, count);
    pagefile::put32(record->data() + kMetadataSecondAt, second);
    tree_.insert(record.release());
  }

  pagefile::PageFile& file_;
  tree::RecordTree tree_;
};

}  // namespace

Recovery write_recovered_file(const tree::Salvage& salvage, const char* path, const char* owner_password) {
  Recovery recovery;
  std::uint32_t highest = salvage.last_number;
  const std::map<std::uint32_t, FoundTable> found = sort_by_table(salvage, highest);
  pagefile::PageFile file;
  recovery.error = pagefile::open_page_file(file, path, kRecoveryOpenFlags, owner_password);
  if (recovery.error != 0) return recovery;
  if (pagefile::end_access(file) == 0) {
    pagefile::begin_update(file);
    Writer writer(file);
    std::map<std::string, bool> taken;
    for (const auto& [number, table] : found) {
      // A number known only from memos, a collation, metadata or index entries has neither name,
      // definition nor data, and gets no line in the result.
      if (table.names.empty() && table.definition.empty() && table.data.empty()) continue;
      // Appended piece by piece: GCC 12 at -O3 misreads `"_" + text` as an
      // overlapping copy.
      std::string name = table.names.empty() ? std::string("RECOVERED_").append(std::to_string(number)) : table.names[0];
      // taken[name] adds a new name as false. If tables 5 and 9 are both called ORDERS, the second
      // is written as ORDERS_9, and its renamed stays false because it had a name record.
      if (taken[name]) name.append("_").append(std::to_string(number));
      taken[name] = true;
      recovery.tables.push_back(writer.write(number, table, name, table.names.empty()));
    }
    // Must not be lower than a number carried over: check_tables reports table and record numbers
    // above the header's as never issued.
    set_number(file, highest);
    file.set_changed();
    recovery.error = pagefile::end_update(file);
  }
  const int closed = pagefile::close_page_file(file);
  // An error of the commit outranks one of the close.
  if (recovery.error == 0) recovery.error = closed;
  return recovery;
}

}  // namespace vlr::tables
