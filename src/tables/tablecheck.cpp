/*
 * Compares what a file says about its tables with what it holds: names with table numbers, index
 * entries with data records, memo pieces with their records, stored counts with those found.
 * check_tables reads the names, looks for records no name leads to, then runs a TableCheck over
 * the tables that passed. A TableCheck reads the definition, then walks the table once and leans
 * on key order: index entries come before data records, and data records before memos. Problems
 * are collected in one result, and corruption ends the stage it is met in, not the whole check.
 */
#include "tables/tablecheck.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "host/collation.h"
#include "pagefile/corruption.h"
#include "pagefile/pagefile.h"
#include "platform/falsewarnings.h"
#include "pagefile/bytecoding.h"
#include "tables/collationrecord.h"
#include "tables/datarecords.h"
#include "tables/definition.h"
#include "tables/definitionstore.h"
#include "tables/keyvalue.h"
#include "tables/memos.h"
#include "tables/metadata.h"
#include "tables/oemtext.h"
#include "tables/opentable.h"
#include "tables/tablename.h"
#include "tree/recordtree.h"

namespace vlr::tables {
namespace {

// A table's key starts with the table number, big-endian, and then a type byte, so its records lie
// together, grouped by type.
constexpr std::uint32_t kTableNumberBytes = 4;
constexpr std::uint32_t kTypeAt = 4;
constexpr std::uint32_t kMetadataIndexAt = 5;
constexpr std::uint32_t kMemoRecordAt = 5;
constexpr std::uint32_t kCollationOemAt = 0;
constexpr std::uint32_t kCollationTableAt = 1;
// Record and table numbers whose top byte reaches 254 are never issued:
// keys that begin so are names and the commit record.
constexpr std::uint32_t kLargestNumber = 0xFDFFFFFF;

VLR_BEGIN_GCC_STRING_RESTRICT
std::string number_name(std::uint32_t number) { return "#" + std::to_string(number); }
VLR_END_GCC_STRING_RESTRICT

tree::OwnedRecord probe_of(const std::vector<std::uint8_t>& key) {
  tree::OwnedRecord probe(pagefile::new_record(static_cast<std::uint32_t>(key.size()), 0));
  if (!key.empty()) std::memcpy(probe->bytes(), key.data(), key.size());
  return probe;
}

std::vector<std::uint8_t> table_prefix(std::uint32_t table) {
  std::vector<std::uint8_t> prefix(kTableNumberBytes);
  // Big-endian makes byte order follow number order: 255 is 00 00 00 FF and sorts before 258,
  // which is 00 00 01 02.
  pagefile::put32_be(prefix.data(), table);
  return prefix;
}

// The records whose keys begin with a prefix, in key order. Each step
// searches on from a copy of the last key, so that other searches may run
// between steps.
class PrefixWalk {
 public:
  // prefix_ is declared before at_, so it already holds the moved vector when at_ is built from
  // it. The walk starts from the bare prefix, which sorts before the longer keys that begin with
  // it.
  PrefixWalk(pagefile::PageFile& file, std::vector<std::uint8_t> prefix)
      : tree_(file), prefix_(std::move(prefix)), at_(probe_of(prefix_)) {}

  // The next record, valid until the tree is searched again; nullptr after
  // the last.
  const pagefile::StoredRecord* next() {
    if (done_) return nullptr;
    pagefile::StoredRecord* record = tree_.next_after(*at_);
    // The length is tested first, as memcmp would otherwise read past a shorter key.
    if (record == nullptr || record->key_length < prefix_.size() ||
        std::memcmp(record->bytes(), prefix_.data(), prefix_.size()) != 0) {
      done_ = true;
      return nullptr;
    }
    // The key is copied while the record is still valid; the caller may search the tree before
    // asking for the next one.
    at_.reset(pagefile::key_copy(*record));
    return record;
  }

 private:
  tree::RecordTree tree_;
  std::vector<std::uint8_t> prefix_;
  tree::OwnedRecord at_;
  bool done_ = false;
};

// One table's problems, listed up to kListedProblemsPerTable.
class Problems {
 public:
  Problems(TablesCheck& out, std::string table) : out_(out), table_(std::move(table)) {}

  void add(std::string key, std::uint32_t record, std::string what) {
    // Counts past the limit too, so that count() gives the full number while the list stays short.
    ++count_;
    if (count_ > kListedProblemsPerTable) {
      ++out_.unlisted;
      return;
    }
    out_.problems.push_back(TableProblem{table_, std::move(key), record, std::move(what)});
  }
  std::size_t count() const { return count_; }

 private:
  TablesCheck& out_;
  std::string table_;
  std::size_t count_ = 0;
};

// Reads one 32-bit value of a metadata record, at byte offset at: the table's own record for
// kTableIndex, otherwise that of the key at this position. A record that is missing or too short
// answers nullopt, which is not the same as a stored 0.
std::optional<std::uint32_t> stored_value(pagefile::PageFile& file, std::uint32_t table, int index,
                                          std::uint32_t at) {
  tree::OwnedRecord probe = metadata_record(table, index);
  probe->total_length = probe->key_length;
  const pagefile::StoredRecord* record = tree::RecordTree(file).find_exact(*probe);
  if (record == nullptr || record->data_length() < kMetadataDataLength) return std::nullopt;
  return pagefile::get32(record->data() + at);
}

// What the check keeps of one key while it walks the table.
struct KeyState {
  // Points into the descriptors of TableCheck's definition_, which must live as long.
  const host::KeyDescriptor* key = nullptr;
  std::string name;
  bool kept_here = true;  // a run-time key keeps its entries in a file of its own
  bool on_demand = false;  // record changes leave its entries to a later build
  std::uint32_t value_length = 0;
  bool duplicates = false;
  std::uint32_t mark = 0;  // entries from this record number on may be missing or stale
  std::optional<std::uint32_t> count;
  // Includes malformed entries, which put no number in leads_to.
  std::uint32_t found = 0;
  std::vector<std::uint32_t> leads_to;  // the record number of every entry found
  bool sorted = false;

  // With a mark of 50, record 49 is checked and record 50 excused; a mark of 0 excuses nothing.
  bool excused(std::uint32_t record) const { return mark != 0 && record >= mark; }
  // In a key with duplicates the record number ends the entry's key and so tells equal values
  // apart; otherwise it is the entry's data. data_bytes is the counterpart and must change
  // together with this.
  std::uint32_t key_bytes() const {
    return kEntryValueAt + value_length + (duplicates ? kEntryRecordNumberSize : 0);
  }
  std::uint32_t data_bytes() const { return duplicates ? 0 : kEntryRecordNumberSize; }
};

// The pieces of one memo of one record, in the order the walk meets them.
struct MemoRun {
  bool open = false;
  std::uint32_t record = 0;
  int memo = 0;
  std::uint32_t next_piece = 0;
  std::uint64_t content = 0;
  bool after_short_piece = false;
  std::optional<std::uint32_t> blob_length;
};

// Checks one table. run gathers its findings in the members as it goes, so an object serves a
// single run. The file, name and problems are held by reference and must outlive it.
class TableCheck {
 public:
  TableCheck(pagefile::PageFile& file, const std::string& name, std::uint32_t number, Problems& problems)
      : file_(file), name_(name), number_(number), problems_(problems) {}

  // Answers the data records found.
  std::uint32_t run() {
    read_definition_and_counts();
    PrefixWalk walk(file_, table_prefix(number_));
    for (const pagefile::StoredRecord* r = walk.next(); r != nullptr; r = walk.next()) visit(*r);
    // No further piece comes to close the last run, so it is closed here.
    end_memo_run();
    finish();
    return records_;
  }

 private:
  // ---- what the walk needs first -------------------------------------

  void read_definition_and_counts() {
    DefinitionLookup lookup = read_definition(file_, name_);
    // The walk goes on without a definition: data records are still counted and memo pieces
    // checked for order and owner, while tests that need the descriptors are skipped.
    if (lookup.status != DefinitionLookup::kRead) {
      problems_.add("", 0, "its definition cannot be read");
    } else {
      definition_ = std::move(lookup.definition);
      const host::OpenTable& table = definition_->descriptors();
      record_length_ = static_cast<std::size_t>(table.record_length);
      // take_into_buffer copies at most record_length_ bytes, so the extra one is left as zero
      // behind the record.
      buffer_.assign(record_length_ + 1, 0);
      read_collation();
      for (int k = 0; k < table.key_count; ++k) keys_.push_back(key_state(table.keys[k], k));
    }
    record_count_ = stored_value(file_, number_, kTableIndex, kMetadataCountAt);
    if (!record_count_) problems_.add("", 0, "it has no record count");
  }

  void read_collation() {
    context_.table_number = number_;
    // This stores a pointer to the member array, so the table filled in below is seen through
    // context_. A copied or moved TableCheck would still point into the old object.
    context_.collation = collation_;
    tree::OwnedRecord probe = collation_key(number_);
    const pagefile::StoredRecord* stored = tree::RecordTree(file_).find_exact(*probe);
    if (stored == nullptr) {
      // An emptied or renamed table has none: it is opened with the host's
      // current collation, which its keys are then built with.
      Hst$AccessColSeqInfo(collation_, 0);
      return;
    }
    if (stored->data_length() != kCollationDataLength) {
      problems_.add("", 0, "its collation record holds " + std::to_string(stored->data_length()) +
                               " bytes, not " + std::to_string(kCollationDataLength));
    }
    // A record of the wrong length still gives what it reaches: a single byte yields the OEM flag,
    // but the table is taken only when it is there in full.
    if (stored->data_length() > kCollationOemAt) context_.oem = stored->data()[kCollationOemAt] != 0;
    if (stored->data_length() >= kCollationDataLength) {
      std::memcpy(collation_, stored->data() + kCollationTableAt, kCollationTableSize);
    }
  }

  KeyState key_state(const host::KeyDescriptor& key, int position) {
    KeyState state;
    state.key = &key;
    // A key without a name is reported by its position, the third one as #2.
    state.name = key.name != nullptr && key.name[0] != '\0' ? key.name : number_name(static_cast<std::uint32_t>(position));
    state.kept_here = (key.flags & host::kKeyFlagRunTime) == 0;
  state.on_demand = (key.flags & host::kKeyFlagOnDemand) != 0;
    state.value_length = key_length(key);
    state.duplicates = (key.flags & host::kKeyFlagDuplicates) != 0;
    // A run-time key keeps no entries in this file, so it returns before a missing count would be
    // reported.
    if (!state.kept_here) return state;
    state.count = stored_value(file_, number_, position, kMetadataCountAt);
    if (!state.count) problems_.add(state.name, 0, "the key has no entry count");
    state.mark = stored_value(file_, number_, position, kMetadataSecondAt).value_or(0);
    return state;
  }

  // ---- the walk ------------------------------------------------------

  void visit(const pagefile::StoredRecord& r) {
    if (r.key_length <= kTypeAt) {
      problems_.add("", 0, "a record whose key of " + std::to_string(r.key_length) + " bytes ends in the table number");
      return;
    }
    const std::uint8_t type = r.bytes()[kTypeAt];
    if (type == REC_DATA) return data_record(r);
    if (type == REC_METADATA) return metadata(r);
    if (type == REC_MEMO) return memo_piece(r);
    if (type == REC_DEFINITION || type == REC_COLLATION) return;  // read above
    // Kinds below REC_DATA may be index entries, and without the definition nothing tells which
    // keys exist. Going on would report them as unknown kinds.
    if (definition_ == nullptr && type < REC_DATA) return;  // keys unknown
    // The type byte of an index entry is the key's position in keys_. An entry of a run-time key
    // does not belong in this file and falls through to the unknown kinds.
    if (type < keys_.size() && keys_[type].kept_here) return entry(keys_[type], r);
    ++unknown_kinds_[type];
  }

  void entry(KeyState& key, const pagefile::StoredRecord& r) {
    ++key.found;
    if (r.key_length != key.key_bytes() || r.data_length() != key.data_bytes()) {
      problems_.add(key.name, 0, "an entry of " + std::to_string(r.key_length) + " key and " +
                                     std::to_string(r.data_length()) + " data bytes; the key's have " +
                                     std::to_string(key.key_bytes()) + " and " +
                                     std::to_string(key.data_bytes()));
      return;
    }
    const std::uint32_t number = entry_record_number(r);
    key.leads_to.push_back(number);
    // The number is already noted in leads_to, but an excused entry may be stale, so neither its
    // record nor its value is looked at.
    if (key.excused(number)) return;
    const tree::OwnedRecord held(pagefile::record_copy(r));  // reading the data record may evict r's page
    if (!load_record(number)) {
      problems_.add(key.name, number, "the entry leads to no data record");
      return;
    }
    if (is_left_out(*key.key, buffer_.data())) {
      problems_.add(key.name, number, "the record has an entry though the key leaves it out");
      return;
    }
    // Builds the value the record gives now, to compare it byte for byte with the stored one. A
    // key without value bytes has nothing to compare.
    expected_.resize(key.value_length);
    encode(*key.key, buffer_.data(), context_, expected_.data());
    if (key.value_length != 0 &&
        std::memcmp(held->bytes() + kEntryValueAt, expected_.data(), key.value_length) != 0) {
      problems_.add(key.name, number, "the entry's value is not the record's");
    }
  }

  // The stored record in host form, in the buffer; false when there is none.
  bool load_record(std::uint32_t number) {
    tree::OwnedRecord probe = data_key(number_, number);
    const pagefile::StoredRecord* data = tree::RecordTree(file_).find_exact(*probe);
    if (data == nullptr) return false;
    take_into_buffer(*data);
    return true;
  }

  void take_into_buffer(const pagefile::StoredRecord& data) {
    // The buffer serves one record after another. For a stored record of 60 bytes in a table of
    // 100, bytes 60 to 99 would otherwise keep what the record before left there.
    std::fill(buffer_.begin(), buffer_.end(), 0);
    std::memcpy(buffer_.data(), data.data(), std::min<std::size_t>(record_length_, data.data_length()));
    // is_left_out and encode work on the host form, so the conversion has to come before them.
    if (context_.oem) from_oem(definition_->descriptors(), buffer_.data());
  }

  void data_record(const pagefile::StoredRecord& r) {
    if (r.key_length != kDataKeyLength) {
      problems_.add("", 0, "a data record with a key of " + std::to_string(r.key_length) + " bytes");
      return;
    }
    // Counted even when its number or length turns out wrong, since finish compares this with the
    // stored record count.
    ++records_;
    const std::uint32_t number = record_number_of(r);
    // Record numbers are big-endian in the key, so the walk meets them in ascending order, and
    // end_memo_run can use a binary search on this list.
    numbers_.push_back(number);
    if (number == 0 || number > file_.header().number()) {
      problems_.add("", number, "the record number was never issued");
    }
    if (definition_ == nullptr) return;
    if (r.data_length() != record_length_) {
      problems_.add("", number, "the record holds " + std::to_string(r.data_length()) +
                                    " bytes; the table's record length is " + std::to_string(record_length_));
    }
    // A record of the wrong length is still compared with its keys, cut or padded with zeros to
    // the table's length.
    take_into_buffer(r);
    for (KeyState& key : keys_) check_entries_of(key, number);
  }

  void check_entries_of(KeyState& key, std::uint32_t number) {
    if (!key.kept_here || key.excused(number) || is_left_out(*key.key, buffer_.data())) return;
    if (!key.sorted) {  // every entry comes before the first data record
      std::sort(key.leads_to.begin(), key.leads_to.end());
      key.sorted = true;
    }
    // The width of the range is the number of entries: with 3, 5, 5 and 8 gathered, record 5 has
    // two and record 4 none, and both are reported.
    const auto [first, last] = std::equal_range(key.leads_to.begin(), key.leads_to.end(), number);
    const auto entries = last - first;
    // A key built on demand may lack an entry, but two entries for one record are a problem there
    // as well.
    if (entries == 0 && !key.on_demand) {
      problems_.add(key.name, number, "the record has no entry in the key");
    } else if (entries > 1) {
      problems_.add(key.name, number, "the record has " + std::to_string(entries) + " entries in the key");
    }
  }

  void metadata(const pagefile::StoredRecord& r) {
    const int index = r.key_length > kMetadataIndexAt ? r.bytes()[kMetadataIndexAt] : -1;
    if (r.key_length != kMetadataKeyLength || r.data_length() != kMetadataDataLength) {
      problems_.add("", 0, "a count record of " + std::to_string(r.key_length) + " key and " +
                               std::to_string(r.data_length()) + " data bytes");
      return;
    }
    // The table's own count belongs to no key, and without a definition the number of keys is
    // unknown.
    if (index == kTableIndex || definition_ == nullptr) return;
    if (index >= static_cast<int>(keys_.size())) {
      problems_.add(number_name(static_cast<std::uint32_t>(index)), 0,
                    "a count record for a key the table does not have");
    }
  }

  // ---- memos -----------------------------------------------------------

  const host::MemoDescriptor* memo_descriptor(int memo) const {
    // nullptr stands both for a missing definition and for a number past the last memo, so
    // end_memo_run tests definition_ before it reports an unknown memo.
    if (definition_ == nullptr) return nullptr;
    const host::OpenTable& table = definition_->descriptors();
    return memo < table.memo_count ? &table.memos[memo] : nullptr;
  }

  std::string memo_name(int memo) const {
    const host::MemoDescriptor* descriptor = memo_descriptor(memo);
    if (descriptor != nullptr && descriptor->name != nullptr && descriptor->name[0] != '\0') {
      return descriptor->name;
    }
    return number_name(static_cast<std::uint32_t>(memo));
  }

  void memo_problem(const MemoRun& run, const std::string& what) {
    problems_.add("", run.record, "memo " + memo_name(run.memo) + ": " + what);
  }

  void memo_piece(const pagefile::StoredRecord& r) {
    if (r.key_length != kMemoKeyLength) {
      problems_.add("", 0, "a memo piece with a key of " + std::to_string(r.key_length) + " bytes");
      return;
    }
    const std::uint32_t record = pagefile::get32_be(r.bytes() + kMemoRecordAt);
    const int memo = r.bytes()[kMemoNumberAt];
    const std::uint32_t piece = pagefile::get16_be(r.bytes() + kMemoPieceAt);
    // The pieces of one memo follow each other in key order, so a change of record or memo number
    // means that the run before has ended and can be judged.
    if (!run_.open || run_.record != record || run_.memo != memo) {
      end_memo_run();
      run_ = MemoRun();
      run_.open = true;
      run_.record = record;
      run_.memo = memo;
    }
    if (piece != run_.next_piece) {
      memo_problem(run_, "piece " + std::to_string(piece) + " where piece " +
                             std::to_string(run_.next_piece) + " belongs");
    }
    // Goes on from the piece found, so that one gap is reported once: for 0, 1, 3, 4 the one
    // complaint is piece 3 where piece 2 belongs.
    run_.next_piece = piece + 1;
    if (definition_ == nullptr) return;  // what a piece holds depends on its memo
    const host::MemoDescriptor* descriptor = memo_descriptor(memo);
    const bool blob = descriptor != nullptr && is_blob(*descriptor);
    std::uint32_t content = r.data_length();
    if (blob && piece == 0) {
      if (content < kBlobLengthSize) {
        memo_problem(run_, "the first piece holds no length");
        return;
      }
      run_.blob_length = pagefile::get32(r.data());
      content -= kBlobLengthSize;
    }
    // An empty piece is a problem, except a BLOB's first, which holds just the length when the
    // BLOB is empty.
    if (content > kMemoPieceSize || (content == 0 && !(blob && piece == 0))) {
      memo_problem(run_, "piece " + std::to_string(piece) + " holds " + std::to_string(content) + " bytes");
    }
    if (run_.after_short_piece) {
      memo_problem(run_, "piece " + std::to_string(piece) + " follows a piece shorter than " +
                             std::to_string(kMemoPieceSize) + " bytes");
    }
    // Set after the test above, so that the piece following a short one is reported: a short piece
    // may stand only at the end.
    run_.after_short_piece = content < kMemoPieceSize;
    run_.content += content;
  }

  void end_memo_run() {
    if (!run_.open) return;
    run_.open = false;
    // Data records come before memo pieces in key order, so numbers_ is complete by now, and it is
    // ascending as binary_search requires.
    if (!std::binary_search(numbers_.begin(), numbers_.end(), run_.record)) {
      memo_problem(run_, "the record it belongs to does not exist");
    }
    if (definition_ == nullptr) return;
    const host::MemoDescriptor* descriptor = memo_descriptor(run_.memo);
    if (descriptor == nullptr) {
      memo_problem(run_, "the table has no such memo");
    } else if (is_blob(*descriptor)) {
      if (run_.blob_length && *run_.blob_length != run_.content) {
        memo_problem(run_, "the BLOB's length is " + std::to_string(*run_.blob_length) +
                               " but its pieces hold " + std::to_string(run_.content) + " bytes");
      }
    } else {
      const std::int32_t size = descriptor->size;
      // max turns a negative size into 0. Cast directly, it would become a huge limit that the
      // content could not exceed.
      if (run_.content > static_cast<std::uint64_t>(std::max(size, 0))) {
        memo_problem(run_, "its pieces hold " + std::to_string(run_.content) +
                               " bytes, more than its declared " + std::to_string(size));
      }
    }
  }

  // ---- counts ----------------------------------------------------------

  void finish() {
    // A missing count was reported when it was looked for, so it is passed over here, and likewise
    // for the keys below.
    if (record_count_ && *record_count_ != records_) {
      problems_.add("", 0, "its record count is " + std::to_string(*record_count_) + " but " +
                               std::to_string(records_) + " data records were found");
    }
    for (const KeyState& key : keys_) {
      if (!key.kept_here || !key.count || *key.count == key.found) continue;
      problems_.add(key.name, 0, "its entry count is " + std::to_string(*key.count) + " but " +
                                     std::to_string(key.found) + " entries were found");
    }
    for (const auto& [type, count] : unknown_kinds_) {
      problems_.add("", 0, std::to_string(count) + " records of kind " + std::to_string(type) +
                               ", which the table does not have");
    }
  }

  pagefile::PageFile& file_;
  const std::string& name_;
  std::uint32_t number_;
  Problems& problems_;
  std::unique_ptr<StoredDefinition> definition_;
  std::size_t record_length_ = 0;
  std::vector<std::uint8_t> buffer_;
  std::vector<std::uint8_t> expected_;
  std::uint8_t collation_[kCollationTableSize] = {};
  KeyContext context_;
  std::vector<KeyState> keys_;
  std::optional<std::uint32_t> record_count_;
  std::uint32_t records_ = 0;
  std::vector<std::uint32_t> numbers_;  // of the data records, ascending
  MemoRun run_;
  std::map<int, std::uint32_t> unknown_kinds_;
};

struct NamedTable {
  std::string name;
  std::uint32_t number;
};

// The name records, each checked; answers the tables they lead to.
std::vector<NamedTable> read_names(pagefile::PageFile& file, TablesCheck& out) {
  std::vector<NamedTable> tables;
  std::map<std::uint32_t, std::string> named;
  PrefixWalk walk(file, {REC_TABLENAME});
  for (const pagefile::StoredRecord* r = walk.next(); r != nullptr; r = walk.next()) {
    // The key is one lead byte and then the name. The prefix match proves that byte is there, so
    // the subtraction cannot wrap.
    std::string name(reinterpret_cast<const char*>(r->bytes()) + 1, r->key_length - 1u);
    Problems problems(out, name);
    if (name.empty() || r->data_length() < kTableNameDataLength) {
      problems.add("", 0, "its name record holds no table number");
      continue;
    }
    const std::uint32_t number = pagefile::get32_be(r->data());
    if (number == 0 || number > kLargestNumber || number > file.header().number()) {
      problems.add("", 0, "its name leads to table number " + std::to_string(number) +
                              ", which was never issued");
      continue;
    }
    // emplace leaves the first name in place: if A and B both lead to 5, table 5 is checked as A,
    // while B is reported and dropped.
    const auto [other, fresh] = named.emplace(number, name);
    if (!fresh) {
      problems.add("", 0, "its name leads to table number " + std::to_string(number) +
                              ", as the name " + other->second + " does");
      continue;
    }
    tables.push_back({name, number});
  }
  return tables;
}

// Records whose table number no name leads to, counted table by table.
void find_unnamed_records(pagefile::PageFile& file, const std::vector<NamedTable>& tables, TablesCheck& out) {
  std::set<std::uint32_t> named;
  for (const NamedTable& table : tables) named.insert(table.number);
  tree::RecordTree tree(file);
  tree::OwnedRecord at(pagefile::new_record(0, 0));  // the minimum record's key
  for (pagefile::StoredRecord* r = tree.next_after(*at); r != nullptr; r = tree.next_after(*at)) {
    if (r->key_length > 0 && r->bytes()[0] >= REC_TABLENAME) return;  // names follow every table
    if (r->key_length < kTableNumberBytes) {
      Problems(out, "").add("", 0, "a record of " + std::to_string(r->key_length) +
                                       " key bytes belongs to no table");
      // With no table number to jump from, the search goes on from this very key.
      at.reset(pagefile::key_copy(*r));
      continue;
    }
    // Taken out before the count below, whose searches may leave r no longer valid.
    const std::uint32_t number = pagefile::get32_be(r->bytes());
    if (named.count(number) == 0) {
      std::uint32_t count = 0;
      PrefixWalk walk(file, table_prefix(number));
      while (walk.next() != nullptr) ++count;
      Problems(out, number_name(number))
          .add("", 0, std::to_string(count) + " records of a table number no name leads to");
    }
    // The next number would begin with byte 254, where the names start.
    if (number == kLargestNumber) return;
    // Jumps over the rest of the table: after number 7 the search goes on from 00 00 00 08, so a
    // named table costs one step however many records it has.
    at = probe_of(table_prefix(number + 1));
  }
}

}  // namespace

// Gives, for instance, "table ORDERS, key BYDATE, record 12: the record has no entry in the key".
// An empty key and record 0 are left out, and without a table the message stands alone.
std::string describe(const TableProblem& problem) {
  if (problem.table.empty()) return problem.what;
  std::string text = "table " + problem.table;
  if (!problem.key.empty()) text += ", key " + problem.key;
  if (problem.record != 0) text += ", record " + std::to_string(problem.record);
  return text + ": " + problem.what;
}

TablesCheck check_tables(pagefile::PageFile& file) {
  TablesCheck out;
  std::vector<NamedTable> tables;
  try {
    // If corruption interrupts read_names, tables stays empty and the loop below has nothing to
    // check. If it comes in find_unnamed_records, the list is already assigned and its tables are
    // still checked.
    tables = read_names(file, out);
    find_unnamed_records(file, tables, out);
  } catch (const pagefile::DataCorruption& corruption) {
    Problems(out, "").add("", 0, "the walk over the tables stopped at corruption " +
                                     std::to_string(corruption.number()));
  }
  for (const NamedTable& table : tables) {
    Problems problems(out, table.name);
    TableSummary summary{table.name, table.number, 0, 0};
    // Caught table by table, so that corruption in one does not keep the rest from being checked.
    // summary.records then stays 0, as run did not get to answer.
    try {
      summary.records = TableCheck(file, table.name, table.number, problems).run();
    } catch (const pagefile::DataCorruption& corruption) {
      problems.add("", 0, "the check stopped at corruption " + std::to_string(corruption.number()));
    }
    // Taken after the catch, so it covers the problems found before a stop and the stop itself.
    summary.problems = problems.count();
    out.tables.push_back(summary);
  }
  return out;
}

}  // namespace vlr::tables
