#include "tables/lifecycle.h"

#include <sys/stat.h>

#include <cstring>
#include <optional>
#include <string>

#include "host/alloc.h"
#include "host/names.h"
#include "host/runtime.h"
#include "host/strings.h"
#include "pagefile/commit.h"
#include "pagefile/corruption.h"
#include "pagefile/fileops.h"
#include "pagefile/pagefile.h"
#include "pagefile/sharing.h"
#include "platform/names.h"
#include "tables/bytes.h"
#include "tables/collationrecord.h"
#include "tables/datarecords.h"
#include "tables/definitionstore.h"
#include "tables/memos.h"
#include "tables/metadata.h"
#include "tables/openfiles.h"
#include "tables/tablename.h"
#include "tables/tablestate.h"
#include "tables/tablewalks.h"
#include "tree/cursor.h"
#include "tree/recordtree.h"

namespace vlr {
namespace {

constexpr int kTableNotFound = 2;
constexpr int kAccessDenied = 5;
constexpr int kOutOfMemory = 8;
constexpr int kNoDataFile = 37;
constexpr int kMismatch = 47;
constexpr std::size_t kLongestFileName = 260;

void abandon_changes(OpenTable* table) {
  if (table->page_file != nullptr) abandon(*table->page_file);
}

bool is_run_time_key(const KeyDescriptor& key) { return (key.flags & kKeyFlagRunTime) != 0; }

bool file_exists(const std::string& name) {
  struct stat info;
  return ::stat(platform::native_path(name.c_str()).c_str(), &info) == 0;
}

// The per-key and per-memo state and the record copies of steps 5.1 and 6.3.
int allocate_parts(OpenTable* table) {
  TableState* state = table_state(table);
  std::size_t length = static_cast<std::size_t>(table->record_length);
  state->saved_copy = static_cast<std::uint8_t*>(host::allocate_zeroed(length + 1));
  state->stored_copy = static_cast<std::uint8_t*>(host::allocate_zeroed(length + 1));
  if (state->saved_copy == nullptr || state->stored_copy == nullptr) return kOutOfMemory;
  for (int k = 0; k < table->key_count; ++k) {
    KeyDescriptor& key = table->keys[k];
    key.number_in_file = k;
    key.page_file = is_run_time_key(key) ? new PageFile() : table->page_file;
    key.cursor = new Cursor(*key.page_file);
  }
  for (int m = 0; m < table->memo_count; ++m) {
    auto* memo = new MemoState();
    memo->cursor = new Cursor(*table->page_file);
    set_memo_state(table->memos[m], memo);
  }
  return 0;
}

// Run-time keys start again from an empty private file.
void empty_run_time_keys(OpenTable* table) {
  for (int k = 0; k < table->key_count; ++k) {
    KeyDescriptor& key = table->keys[k];
    if (!is_run_time_key(key) || key.page_file == nullptr || key.page_file == table->page_file) continue;
    delete static_cast<Cursor*>(key.cursor);
    delete key.page_file;
    key.page_file = new PageFile();
    key.cursor = new Cursor(*key.page_file);
  }
}

void free_parts(OpenTable* table) {
  TableState* state = table_state(table);
  delete state->metadata_cursor;
  delete state->data_cursor;
  state->metadata_cursor = state->data_cursor = nullptr;
  for (int k = 0; k < table->key_count; ++k) {
    KeyDescriptor& key = table->keys[k];
    delete static_cast<Cursor*>(key.cursor);
    key.cursor = nullptr;
    if (is_run_time_key(key) && key.page_file != table->page_file) {
      delete key.page_file;
      key.component_count = 0;  // declared again before the next use
    }
    key.page_file = nullptr;
  }
  for (int m = 0; m < table->memo_count; ++m) {
    MemoState* memo = memo_state(table->memos[m]);
    if (memo == nullptr) continue;
    delete memo->cursor;
    resize_blob(*memo, 0);
    host::release(memo->watch_copy);
    delete memo;
    set_memo_state(table->memos[m], nullptr);
  }
}

bool declares_layout(const OpenTable* table) {
  return (table->record != nullptr && table->record_length > 0) || table->memo_count > 0;
}

void create_new(OpenTable* table, std::optional<std::uint32_t> older) {
  PageFile& file = *table->page_file;
  if (older) {
    delete_table_records(file, *older);
    empty_run_time_keys(table);
  }
  set_table_number(table, issue_number(file));
  OwnedRecord name = table_name_key(table_state(table)->table_name);
  store_be32(name->data(), table_number(table));
  RecordTree(file).insert(name.release());
  definition_store().write(table);
  insert_fresh_metadata(table);
}

int open_existing(OpenTable* table) {
  if (!declares_layout(table)) {
    int error = definition_store().read(table);
    if (error != 0) return error == kDefinitionMismatch ? kMismatch : error;
  } else if (definition_store().check(table) == kDefinitionMismatch) {
    return kMismatch;
  }
  if (int error = allocate_parts(table); error != 0) return error;
  aim_metadata_cursors(table);
  return 0;
}

void replace_name_text(OpenTable* table, const std::string& name) {
  char* copy = static_cast<char*>(host::allocate(name.size() + 1));
  if (copy == nullptr) return;
  std::memcpy(copy, name.c_str(), name.size() + 1);
  host::release(table->file_name);
  table->file_name = copy;
  set_current_name(table->file_name);
}

// The first record after the name records' type byte: another table's name?
bool file_has_tables(PageFile& file) { return next_table_name(file, std::nullopt).has_value(); }

bool contains_separator(const char* text) {
  return text != nullptr && std::strstr(text, kTableSeparator) != nullptr;
}

std::string upper_cased(const char* text) {
  std::string result = text == nullptr ? "" : text;
  for (char& c : result) c = static_cast<char>(Hst$isftoupper(static_cast<unsigned char>(c)));
  return result;
}

// The host's declared name holds a table name after its first character?
bool declared_name_names_table(const HostFCB* file) {
  if (file == nullptr || file->name == nullptr || file->name_length < 0) return false;
  std::string name(file->name, static_cast<std::size_t>(file->name_length));
  return name.size() > 1 && name.find(kTableSeparator, 1) != std::string::npos;
}

// Copying or renaming the operating-system file when both names name a
// whole file: answers whether that did it.
bool whole_file_shortcut(OpenTable* table, const char* target, bool renaming) {
  if (contains_separator(target) || declared_name_names_table(table->file)) return false;
  char source[kLongestFileName];
  if (_drv_ChkName(table->file_name, kDataFileExtension, source, sizeof source) != 0) return false;
  std::string upper = upper_cased(target);
  char destination[kLongestFileName];
  if (_drv_PathIsDirectory(upper.c_str()) != 0) {
    if (upper.size() + 1 > sizeof destination) return false;
    std::memcpy(destination, upper.c_str(), upper.size() + 1);
  } else if (_drv_ChkName(upper.c_str(), kDataFileExtension, destination, sizeof destination) != 0) {
    return false;
  }
  return _drv_CopyOrRenameFile(source, destination, renaming ? 1 : 0) == 0;
}

// A copy of a source record for target table n, record numbers raised by f.
OwnedRecord renumbered(const StoredRecord& source, std::uint32_t n, std::uint32_t f,
                       std::uint32_t& highest) {
  OwnedRecord copy(record_copy(source));
  std::uint8_t* bytes = copy->bytes();
  store_be32(bytes, n);
  const std::uint8_t type = copy->key_length > 4 ? bytes[4] : 0;
  auto raise = [&](std::uint8_t* at, bool big_endian) {
    std::uint32_t value = (big_endian ? load_be32(at) : load_le32(at)) + f;
    if (big_endian) store_be32(at, value); else store_le32(at, value);
    if (value > highest) highest = value;
  };
  if ((type == REC_DATA || type == REC_MEMO) && copy->key_length >= kDataKeyLength) {
    raise(bytes + 5, true);
  } else if (type == REC_METADATA && copy->data_length() >= kMetadataDataLength) {
    if (load_le32(copy->data() + kMetadataSecondAt) != 0) {
      std::uint32_t value = load_le32(copy->data() + kMetadataSecondAt) + f;
      store_le32(copy->data() + kMetadataSecondAt, value);
    }
  } else if (type < REC_DATA && copy->total_length >= kTablePrefixLength + 4) {
    raise(bytes + copy->total_length - 4, true);
  }
  return copy;
}

// Step 6 of copy and rename: every record of the source table, renumbered,
// into the target; answers the highest record number written (at least f).
std::uint32_t copy_records(OpenTable* source, PageFile& target, std::uint32_t n, std::uint32_t f,
                           bool renaming) {
  PageFile& from = *source->page_file;
  RecordTree source_tree(from);
  RecordTree target_tree(target);
  const std::uint32_t number = table_number(source);
  OwnedRecord position(new_record(4, 0));
  store_be32(position->bytes(), number);
  std::uint32_t highest = f;
  for (;;) {
    StoredRecord* record = source_tree.next_after(*position);
    if (record == nullptr || record->key_length < 4 || load_be32(record->bytes()) != number) break;
    OwnedRecord copy = renumbered(*record, n, f, highest);
    position.reset(key_copy(*record));
    target_tree.insert(copy.release());
    if (renaming) {
      StoredRecord* again = source_tree.find_exact(*position);
      source_tree.delete_record(again);
    }
  }
  return highest;
}

int move_or_copy(OpenTable* table, const char* target, bool renaming) {
  if (is_open(table)) close_table(table);
  if (whole_file_shortcut(table, target, renaming)) return 0;
  std::string upper = upper_cased(target);
  ParsedName to = parse_name(upper.c_str());
  if (to.error != 0) return to.error;
  SharedOpen shared = share_open(to.file, table->owner, kCreateAccess);
  PageFile* target_file = shared.file;
  if (shared.error != 0) {
    share_close(target_file);
    return shared.error;
  }
  begin_update(*target_file);
  if (StoredRecord* existing = find_table(*target_file, to.table)) {
    if (renaming) {
      abandon(*target_file);
      share_close(target_file);
      return kAccessDenied;
    }
    std::uint32_t old = table_number_of(*existing);
    RecordTree(*target_file).delete_record(existing);
    delete_table_records(*target_file, old);
  }
  if (int error = open_table(table, kSourceAccess, renaming); error != 0) {
    if (table->page_file != nullptr) abandon(*table->page_file);
    close_table(table);
    abandon(*target_file);
    share_close(target_file);
    return error;
  }
  std::uint32_t n = table_number(table);
  if (!(renaming && table->page_file == target_file)) {
    n = issue_number(*target_file);
    std::uint32_t f = issue_number(*target_file);
    set_number(*target_file, copy_records(table, *target_file, n, f, renaming));
  }
  OwnedRecord name = table_name_key(to.table);
  store_be32(name->data(), n);
  RecordTree(*target_file).insert(name.release());
  int error = commit(*target_file);
  if (error != 0) abandon(*table->page_file);
  close_table(table);
  share_close(target_file);
  return error;
}

}  // namespace

int open_table(OpenTable* table, unsigned access_code, bool take_out) {
  const bool creating = (access_code & kAccessCreate) != 0;
  ParsedName name = parse_name(table->file_name);
  if (name.error != 0) return name.error;
  auto* state = new TableState();
  state->table_name = name.table;
  set_table_state(table, state);
  table->state_flags |= kTableOpen;
  // Opening never makes a file: an absent file has no tables.
  if (!creating && !file_exists(name.file)) return kTableNotFound;
  SharedOpen shared = share_open(name.file, table->owner, access_code);
  table->page_file = shared.file;
  if (shared.error != 0) return shared.error;
  PageFile& file = *table->page_file;
  if (creating || take_out) begin_update(file);
  state->metadata_cursor = new Cursor(file);
  state->data_cursor = new Cursor(file);
  std::optional<std::uint32_t> older;
  if (StoredRecord* found = find_table(file, name.table)) {
    older = table_number_of(*found);
    set_table_number(table, *older);
    if (take_out) RecordTree(file).delete_record(found);
  }
  if (creating) {
    if (int error = allocate_parts(table); error != 0) return error;
    create_new(table, older);
  } else {
    if (!older) return kTableNotFound;
    if (int error = open_existing(table); error != 0) return error;
  }
  replace_name_text(table, full_name(name));
  load_collation(table, take_out);
  if (creating) write_collation(table);
  return 0;
}

int open_operation(OpenTable* table, unsigned access_code) {
  if ((access_code & kAccessMask) == kAccessWriteOnly) return kAccessDenied;
  // Creating is the create operation's, which checks that the declaration
  // allows it; an open never creates.
  int error = open_table(table, access_code & ~kAccessCreate, false);
  if (error != 0) {
    close_table(table);
    return error;
  }
  return end_access(*table->page_file);
}

int create_table(OpenTable* table) {
  if (is_open(table)) close_table(table);
  int error = open_table(table, kCreateAccess, true);
  // A create cut short leaves the file as it was, the older table included.
  if (error != 0) abandon_changes(table);
  int closed = close_table(table);
  return error != 0 ? error : closed;
}

int close_table(OpenTable* table) {
  if (!is_open(table)) return 0;
  table->state_flags &= static_cast<std::uint16_t>(~kTableOpen);
  TableState* state = table_state(table);
  int result = 0;
  PageFile* file = table->page_file;
  if (file != nullptr) {
    if (table->pending_corruption != 0) {
      abandon(*file);
      release_everything(*file, table_lock_number(table_number(table)));
    } else {
      result = commit(*file);
      if (file->os_file().is_open()) truncate_to_end(*file);
    }
  }
  if (state != nullptr) {
    host::release(state->saved_copy);
    host::release(state->stored_copy);
    free_parts(table);
    delete state;
    set_table_state(table, nullptr);
  }
  if (file != nullptr) {
    int closed = share_close(file);
    if (result == 0) result = closed;
  }
  table->page_file = nullptr;
  return result;
}

int copy_table(OpenTable* table, const char* target) { return move_or_copy(table, target, false); }

int rename_table(OpenTable* table, const char* target) { return move_or_copy(table, target, true); }

int empty_table(OpenTable* table) {
  if (table->page_file == nullptr) return kNoDataFile;
  PageFile& file = *table->page_file;
  begin_update(file);
  delete_table_records(file, table_number(table));
  empty_run_time_keys(table);
  definition_store().write(table);
  insert_fresh_metadata(table);
  return end_update(file);
}

int remove_table(OpenTable* table) {
  if (is_open(table)) close_table(table);
  int error = open_table(table, kSourceAccess, true);
  if (error != 0 && error != kMismatch) {
    abandon_changes(table);
    close_table(table);
    return error;
  }
  PageFile& file = *table->page_file;
  if (file_has_tables(file)) {
    begin_update(file);
    delete_table_records(file, table_number(table));
    empty_run_time_keys(table);
    error = 0;
  } else {
    error = delete_file(file);
  }
  int closed = close_table(table);
  return error != 0 ? error : closed;
}

}  // namespace vlr
