// An open table: everything the table layer keeps for one OpenTable from
// the start of its open to its close. The Table owns its cursors, the record
// copies, the collation table, the record-access state and the state of
// each memo; it refers to the shared PageFile of its data file and to the
// descriptors and record buffer the attach built in the OpenTable. The
// OpenTable carries only the Table's address, in its reserved table bytes,
// so its host-visible layout stays as the host expects it.
//
// Record operations are the Table's methods; the handlers find the Table
// of a call once and work on it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/driverblocks.h"
#include "host/hosterror.h"
#include "pagefile/pagefile.h"
#include "platform/win32.h"
#include "tables/accessstate.h"
#include "tables/keyvalue.h"
#include "tree/cursor.h"

namespace vlr::tables {

using host::HostError;

constexpr std::size_t kCollationTableSize = 1152;

// OpenTable state_flags bits.
constexpr std::uint16_t kTableOpen = 0x0001;
constexpr std::uint16_t kTableFullBuild = 0x0100;
// OpenTable option_bits: the table's text is stored in the OEM character set.
constexpr std::uint8_t kOptionOem = 0x10;

// One memo's state while the table is open.
struct MemoState {
  tree::Cursor* cursor = nullptr;             // inserts the memo's pieces
  platform::HGLOBAL block = nullptr;    // a BLOB's movable memory, locked while it exists
  std::uint8_t* address = nullptr;      // the block's locked address
  std::uint32_t length = 0;             // a BLOB's data length
  bool touched = false;                 // set by the BLOB operations, cleared after record work
  char* watch_copy = nullptr;           // a text memo's stored bytes as last read under watch
  std::uint32_t watch_length = 0;       // how many stored bytes the watch copy holds
};

class Table {
 public:
  // Binds a new Table to block, which has none, for the table named name
  // (upper-case, as in its name record); it has no data file yet.
  static Table& bind(host::OpenTable& block, std::string name);
  // The Table of block; nullptr while the table is not open.
  static Table* of(const host::OpenTable* block);
  // Frees block's Table, if any, and leaves the block without one. The data
  // file is not touched: closing it is the caller's.
  static void unbind(host::OpenTable& block);

  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  // The host's block: record buffer, descriptors, flags and orders.
  host::OpenTable& block() const { return block_; }
  std::uint8_t* record() const { return block_.record; }
  std::size_t record_length() const { return static_cast<std::size_t>(block_.record_length); }
  int key_count() const { return block_.key_count; }
  host::KeyDescriptor& key(int k) const { return block_.keys[k]; }
  int memo_count() const { return block_.memo_count; }
  host::MemoDescriptor& memo_descriptor(int m) const { return block_.memos[m]; }
  bool stores_oem() const { return (block_.option_bits & kOptionOem) != 0; }

  // The shared data file; has_file() is false until the open has one.
  bool has_file() const { return file_ != nullptr; }
  pagefile::PageFile& file() const { return *file_; }
  pagefile::PageFile* file_pointer() const { return file_; }
  void set_file(pagefile::PageFile* file) { file_ = file; }

  std::uint32_t number() const { return number_; }
  void set_number(std::uint32_t number) { number_ = number; }
  const std::string& name() const { return name_; }

  tree::Cursor* metadata_cursor() const { return metadata_cursor_.get(); }
  tree::Cursor* data_cursor() const { return data_cursor_.get(); }
  // Cursors on the data file for the table's metadata and new data records.
  void make_cursors();
  // The record as last read or written (host form), and as stored now.
  std::uint8_t* saved_copy() { return saved_copy_.data(); }
  std::uint8_t* stored_copy() { return stored_copy_.data(); }
  std::uint8_t* collation() { return collation_; }
  AccessState& access() { return access_; }
  // The state of memo m; empty until make_parts().
  MemoState& memo(int m) { return memos_[static_cast<std::size_t>(m)]; }
  bool has_memo_states() const { return !memos_.empty(); }

  // The per-key cursors (and run-time keys' own files), the memo states and
  // the record copies.
  void make_parts();
  // Run-time keys start again from an empty private file: every one, or
  // key k alone (a key that is not a run-time key is left as it is).
  void empty_run_time_keys();
  void empty_run_time_key(int k);
  // The access state's remembered places (the walk, the data leaf, the
  // leaf hints) let go of their pages, as they must before a file they may
  // stand in goes; they are only shortcuts, found again by the next search.
  void forget_remembered_places();

  // What the table's key entries take from it.
  KeyContext key_context() const;

  // Orders; nothing is read. Key probes come from the record buffer.
  void set_file_order();
  void set_file_at(std::int32_t number);
  void set_file_by_key(host::KeyDescriptor* key);
  void set_key(host::KeyDescriptor* key);
  void set_key_at_value(host::KeyDescriptor* key);
  void set_key_at_entry(host::KeyDescriptor* key, std::int32_t number);
  void set_key_at_number(host::KeyDescriptor* key, std::int32_t number);
  void reset_file_to_position(std::string_view position);
  void reset_key_to_position(host::KeyDescriptor* key, std::string_view position);

  // Reads, which wait for a held record as long as the hold time allows.
  // One that finds nothing in its direction answers 33 and keeps the position.
  [[nodiscard]] HostError next();
  [[nodiscard]] HostError previous();
  [[nodiscard]] HostError get_by_key(host::KeyDescriptor* key);
  [[nodiscard]] HostError get_by_number(std::uint32_t number);
  [[nodiscard]] HostError get_file_at_position(std::string_view position);
  [[nodiscard]] HostError get_key_at_position(host::KeyDescriptor* key, std::string_view position);
  // Moves count records without reading them.
  void skip(std::int32_t count);
  // Whether no record lies before (after) the position.
  bool at_start();
  bool at_end();

  // Writes. Each takes the record's numbered lock for the length of the
  // change unless the record is already held.
  [[nodiscard]] HostError add();
  // Adds without maintaining keys: every key is marked as needing a build
  // from this record on.
  [[nodiscard]] HostError append();
  [[nodiscard]] HostError put();
  [[nodiscard]] HostError put_by_number(std::uint32_t number);
  [[nodiscard]] HostError delete_current();

  // The held record's lock goes, watched and memos-not-read are cleared and
  // there is no current record.
  void forget_hold();
  void release_hold();

  // Position texts: the record number (4 bytes, big-endian), in key form
  // followed by the key's encoded value of the saved copy.
  std::string position_text() const;
  std::string key_position_text(host::KeyDescriptor* key);

  // Whether the buffer's value already has an entry in the key (keys without
  // duplicates only); with skip_own the current record's entry does not count.
  bool duplicate_in_key(host::KeyDescriptor* key, bool skip_own);

 private:
  Table(host::OpenTable& block, std::string name);
  ~Table();

  host::OpenTable& block_;
  pagefile::PageFile* file_ = nullptr;
  std::uint32_t number_ = 0;
  std::string name_;
  std::unique_ptr<tree::Cursor> metadata_cursor_;
  std::unique_ptr<tree::Cursor> data_cursor_;
  std::vector<std::uint8_t> saved_copy_;
  std::vector<std::uint8_t> stored_copy_;
  std::uint8_t collation_[kCollationTableSize] = {};
  AccessState access_;
  std::vector<MemoState> memos_;
};

}  // namespace vlr::tables
