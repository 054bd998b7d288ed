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
#include "platform/nativepaths.h"
#include "pagefile/bytecoding.h"
#include "tables/collationrecord.h"
#include "tables/datarecords.h"
#include "tables/definition.h"
#include "tables/definitionstore.h"
#include "tables/memos.h"
#include "tables/metadata.h"
#include "tables/openfiles.h"
#include "tables/tablename.h"
#include "tables/opentable.h"
#include "tables/tablewalks.h"
#include "tree/cursor.h"
#include "tree/recordtree.h"

namespace vlr::tables {
namespace {

HostError as_error(int number) { return host::to_host_error(number); }

void abandon_changes(host::OpenTable* block) {
  Table* table = Table::of(block);
  if (table != nullptr && table->has_file()) abandon(table->file());
}

bool file_exists(const std::string& name) {
  struct stat info;
  // Any failure of stat counts as absent, not just a missing file.
  return ::stat(platform::native_path(name.c_str()).c_str(), &info) == 0;
}

bool declares_layout(const host::OpenTable* table) {
  return (table->record != nullptr && table->record_length > 0) || table->memo_count > 0;
}

void create_new(Table& table, std::optional<std::uint32_t> older) {
  pagefile::PageFile& file = table.file();
  if (older) {
    delete_table_records(file, *older);
    table.empty_run_time_keys();
  }
  table.set_number(pagefile::issue_number(file));
  tree::OwnedRecord name = table_name_key(table.name());
  pagefile::put32_be(name->data(), table.number());
  tree::RecordTree(file).insert(name.release());
  write_stored_definition(table);
  insert_fresh_metadata(table);
}

HostError open_existing(Table& table) {
  if (!declares_layout(&table.block())) {
    int found = read_stored_definition(table);
    if (found != 0) return found == kDefinitionConflict ? HostError::kMismatch : as_error(found);
  } else if (check_stored_definition(table) == kDefinitionConflict) {
    return HostError::kMismatch;
  }
  // Comes after the definition is settled, because a block that declared nothing has no layout
  // before that.
  table.make_parts();
  aim_metadata_cursors(table);
  return HostError::kNone;
}

void replace_name_text(host::OpenTable* table, const std::string& name) {
  char* copy = static_cast<char*>(host::allocate(name.size() + 1));
  if (copy == nullptr) return;
  std::memcpy(copy, name.c_str(), name.size() + 1);
  host::release(table->file_name);
  table->file_name = copy;
  pagefile::thread_file_error_reporter().set_current_name(table->file_name);
}

// The first record after the name records' type byte: another table's name?
bool file_has_tables(pagefile::PageFile& file) { return next_table_name(file, std::nullopt).has_value(); }

bool contains_separator(const char* text) {
  return text != nullptr && std::strstr(text, kTableSeparator) != nullptr;
}

std::string upper_cased(const char* text) {
  std::string result = text == nullptr ? "" : text;
  // The cast keeps bytes above 7F from being passed on as negative numbers.
  for (char& c : result) c = static_cast<char>(Hst$isftoupper(static_cast<unsigned char>(c)));
  return result;
}

// The host's declared name holds a table name after its first character?
bool declared_name_names_table(const HostFCB* file) {
  if (file == nullptr || file->name == nullptr || file->name_length < 0) return false;
  std::string name(file->name, static_cast<std::size_t>(file->name_length));
  // The search starts at character 1, so a separator at the very front does not count as naming a
  // table.
  return name.size() > 1 && name.find(kTableSeparator, 1) != std::string::npos;
}

// Copying or renaming the operating-system file when both names name a
// whole file: answers whether that did it.
bool whole_file_shortcut(host::OpenTable* table, const char* target, bool renaming) {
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
tree::OwnedRecord renumbered(const pagefile::StoredRecord& source, std::uint32_t n, std::uint32_t f,
                       std::uint32_t& highest) {
  tree::OwnedRecord copy(pagefile::record_copy(source));
  std::uint8_t* bytes = copy->bytes();
  pagefile::put32_be(bytes, n);
  const std::uint8_t type = copy->key_length > 4 ? bytes[4] : 0;
  auto raise = [&](std::uint8_t* at, bool big_endian) {
    std::uint32_t value = (big_endian ? pagefile::get32_be(at) : pagefile::get32(at)) + f;
    if (big_endian) pagefile::put32_be(at, value); else pagefile::put32(at, value);
    if (value > highest) highest = value;
  };
  if ((type == REC_DATA || type == REC_MEMO) && copy->key_length >= kDataKeyLength) {
    raise(bytes + 5, true);
  } else if (type == REC_METADATA && copy->data_length() >= kMetadataDataLength) {
    if (pagefile::get32(copy->data() + kMetadataSecondAt) != 0) {
      std::uint32_t value = pagefile::get32(copy->data() + kMetadataSecondAt) + f;
      pagefile::put32(copy->data() + kMetadataSecondAt, value);
    }
  } else if (type < REC_DATA && copy->total_length >= kTablePrefixLength + 4) {
    raise(bytes + copy->total_length - 4, true);
  }
  return copy;
}

// Every record of the source table, renumbered, into the target (and out of
// the source when renaming); answers the highest record number written (at
// least f).
std::uint32_t copy_records(Table& source, pagefile::PageFile& target, std::uint32_t n, std::uint32_t f,
                           bool renaming) {
  tree::RecordTree source_tree(source.file());
  tree::RecordTree target_tree(target);
  const std::uint32_t number = source.number();
  tree::OwnedRecord position(pagefile::new_record(4, 0));
  pagefile::put32_be(position->bytes(), number);
  std::uint32_t highest = f;
  for (;;) {
    pagefile::StoredRecord* record = source_tree.next_after(*position);
    if (record == nullptr || record->key_length < 4 || pagefile::get32_be(record->bytes()) != number) break;
    tree::OwnedRecord copy = renumbered(*record, n, f, highest);
    position.reset(pagefile::key_copy(*record));
    target_tree.insert(copy.release());
    if (renaming) {
      pagefile::StoredRecord* again = source_tree.find_exact(*position);
      source_tree.delete_record(again);
    }
  }
  return highest;
}

HostError move_or_copy(host::OpenTable* block, const char* target, bool renaming) {
  if (is_open(block)) (void)close_table(block);
  if (whole_file_shortcut(block, target, renaming)) return HostError::kNone;
  std::string upper = upper_cased(target);
  ParsedName to = parse_name(upper.c_str());
  if (to.error != HostError::kNone) return to.error;
  SharedOpen shared = share_open(to.file, block->owner, kCreateAccess);
  pagefile::PageFile* target_file = shared.file;
  if (shared.error != HostError::kNone) {
    (void)share_close(target_file);
    return shared.error;
  }
  pagefile::begin_update(*target_file);
  if (pagefile::StoredRecord* existing = find_table(*target_file, to.table)) {
    if (renaming) {
      abandon(*target_file);
      (void)share_close(target_file);
      return HostError::kAccessDenied;
    }
    std::uint32_t old = table_number_of(*existing);
    tree::RecordTree(*target_file).delete_record(existing);
    delete_table_records(*target_file, old);
  }
  if (HostError error = open_table(block, kSourceAccess, renaming); error != HostError::kNone) {
    abandon_changes(block);
    (void)close_table(block);
    abandon(*target_file);
    (void)share_close(target_file);
    return error;
  }
  Table& source = *Table::of(block);
  std::uint32_t n = source.number();
  if (!(renaming && source.file_pointer() == target_file)) {
    n = pagefile::issue_number(*target_file);
    std::uint32_t f = pagefile::issue_number(*target_file);
    set_number(*target_file, copy_records(source, *target_file, n, f, renaming));
  }
  tree::OwnedRecord name = table_name_key(to.table);
  pagefile::put32_be(name->data(), n);
  tree::RecordTree(*target_file).insert(name.release());
  HostError error = as_error(commit(*target_file));
  if (error != HostError::kNone) abandon(source.file());
  (void)close_table(block);
  (void)share_close(target_file);
  return error;
}

// Closes the table; commits its file only when asked and no corruption was
// caught on it, else abandons the changes and releases the locks.
HostError close_bound(host::OpenTable* block, bool commit_changes) {
  if (!is_open(block)) return HostError::kNone;
  block->state_flags &= static_cast<std::uint16_t>(~kTableOpen);
  Table* table = Table::of(block);
  pagefile::PageFile* file = table == nullptr ? nullptr : table->file_pointer();
  HostError result = HostError::kNone;
  if (file != nullptr) {
    if (!commit_changes || block->pending_corruption != 0) {
      abandon(*file);
      pagefile::release_everything(*file, pagefile::table_lock_number(table->number()));
    } else {
      result = as_error(commit(*file));
      if (file->os_file().is_open()) pagefile::truncate_to_end(*file);
    }
  }
  // The Table's cursors stand on the file: they go before it may close.
  Table::unbind(*block);
  if (file != nullptr) {
    HostError closed = share_close(file);
    if (result == HostError::kNone) result = closed;
  }
  return result;
}

}  // namespace

bool is_open(const host::OpenTable* table) { return (table->state_flags & kTableOpen) != 0; }

HostError open_table(host::OpenTable* block, unsigned access_code, bool take_out) {
  const bool creating = (access_code & kAccessCreate) != 0;
  ParsedName name = parse_name(block->file_name);
  if (name.error != HostError::kNone) return name.error;
  Table& table = Table::bind(*block, name.table);
  block->state_flags |= kTableOpen;
  // Opening never makes a file: an absent file has no tables.
  if (!creating && !file_exists(name.file)) return HostError::kTableNotFound;
  SharedOpen shared = share_open(name.file, block->owner, access_code);
  table.set_file(shared.file);
  if (shared.error != HostError::kNone) return shared.error;
  pagefile::PageFile& file = table.file();
  if (creating || take_out) pagefile::begin_update(file);
  table.make_cursors();
  std::optional<std::uint32_t> older;
  if (pagefile::StoredRecord* found = find_table(file, name.table)) {
    older = table_number_of(*found);
    table.set_number(*older);
    if (take_out) tree::RecordTree(file).delete_record(found);
  }
  if (creating) {
    table.make_parts();
    create_new(table, older);
  } else {
    if (!older) return HostError::kTableNotFound;
    if (HostError error = open_existing(table); error != HostError::kNone) return error;
  }
  replace_name_text(block, full_name(name));
  load_collation(table, take_out);
  if (creating) write_collation(table);
  return HostError::kNone;
}

HostError open_operation(host::OpenTable* block, unsigned access_code) {
  if ((access_code & kAccessMask) == kAccessWriteOnly) return HostError::kAccessDenied;
  // Creating is the create operation's, which checks that the declaration
  // allows it; an open never creates.
  HostError error = open_table(block, access_code & ~kAccessCreate, false);
  if (error != HostError::kNone) {
    (void)close_table(block);
    return error;
  }
  return as_error(pagefile::end_access(Table::of(block)->file()));
}

HostError create_table(host::OpenTable* block) {
  if (is_open(block)) (void)close_table(block);
  HostError error = open_table(block, kCreateAccess, true);
  // A create cut short leaves the file as it was, the older table included.
  if (error != HostError::kNone) abandon_changes(block);
  HostError closed = close_table(block);
  return error != HostError::kNone ? error : closed;
}

HostError close_table(host::OpenTable* block) { return close_bound(block, true); }

void discard_table(host::OpenTable* block) { (void)close_bound(block, false); }

HostError copy_table(host::OpenTable* block, const char* target) { return move_or_copy(block, target, false); }

HostError rename_table(host::OpenTable* block, const char* target) { return move_or_copy(block, target, true); }

HostError empty_table(host::OpenTable* block) {
  Table* table = Table::of(block);
  if (table == nullptr || !table->has_file()) return HostError::kNoDriverState;
  pagefile::PageFile& file = table->file();
  pagefile::begin_update(file);
  delete_table_records(file, table->number());
  table->empty_run_time_keys();
  write_stored_definition(*table);
  insert_fresh_metadata(*table);
  return as_error(pagefile::end_update(file));
}

HostError remove_table(host::OpenTable* block) {
  if (is_open(block)) (void)close_table(block);
  HostError error = open_table(block, kSourceAccess, true);
  if (error != HostError::kNone && error != HostError::kMismatch) {
    abandon_changes(block);
    (void)close_table(block);
    return error;
  }
  // A name the open refused before binding the table has no file to remove.
  Table* bound = Table::of(block);
  if (bound == nullptr || !bound->has_file()) {
    (void)close_table(block);
    return error;
  }
  Table& table = *bound;
  pagefile::PageFile& file = table.file();
  if (file_has_tables(file)) {
    pagefile::begin_update(file);
    delete_table_records(file, table.number());
    table.empty_run_time_keys();
    error = HostError::kNone;
  } else {
    error = as_error(pagefile::delete_file(file));
  }
  HostError closed = close_table(block);
  return error != HostError::kNone ? error : closed;
}

}  // namespace vlr::tables
