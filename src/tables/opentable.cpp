#include "tables/opentable.h"

#include <cstring>

#include "host/alloc.h"
#include "pagefile/pagefile.h"
#include "tables/memos.h"
#include "tree/cursor.h"

namespace vlr::tables {
namespace {

static_assert(sizeof(Table*) <= sizeof(host::OpenTable::table_state));

bool is_run_time_key(const host::KeyDescriptor& key) { return (key.flags & host::kKeyFlagRunTime) != 0; }

void store_address(host::OpenTable& block, Table* table) {
  std::memcpy(block.table_state, &table, sizeof table);
}

}  // namespace

Table& Table::bind(host::OpenTable& block, std::string name) {
  auto* table = new Table(block, std::move(name));
  store_address(block, table);
  return *table;
}

Table* Table::of(const host::OpenTable* block) {
  if (block == nullptr) return nullptr;
  Table* table;
  std::memcpy(&table, block->table_state, sizeof table);
  return table;
}

void Table::unbind(host::OpenTable& block) {
  delete of(&block);
  store_address(block, nullptr);
}

Table::Table(host::OpenTable& block, std::string name) : block_(block), name_(std::move(name)) {}

Table::~Table() {
  forget_remembered_places();
  metadata_cursor_.reset();
  data_cursor_.reset();
  for (int k = 0; k < key_count(); ++k) {
    host::KeyDescriptor& k_descriptor = key(k);
    delete static_cast<tree::Cursor*>(k_descriptor.cursor);
    k_descriptor.cursor = nullptr;
    if (is_run_time_key(k_descriptor) && k_descriptor.page_file != file_) {
      delete static_cast<pagefile::PageFile*>(k_descriptor.page_file);
      k_descriptor.component_count = 0;  // declared again before the next use
    }
    k_descriptor.page_file = nullptr;
  }
  for (MemoState& memo : memos_) {
    delete memo.cursor;
    (void)resize_blob(memo, 0);
    host::release(memo.watch_copy);
  }
}

void Table::make_cursors() {
  metadata_cursor_ = std::make_unique<tree::Cursor>(*file_);
  data_cursor_ = std::make_unique<tree::Cursor>(*file_);
}

void Table::make_parts() {
  saved_copy_.assign(record_length() + 1, 0);
  stored_copy_.assign(record_length() + 1, 0);
  for (int k = 0; k < key_count(); ++k) {
    host::KeyDescriptor& descriptor = key(k);
    descriptor.number_in_file = k;
    descriptor.page_file = is_run_time_key(descriptor) ? new pagefile::PageFile() : file_;
    descriptor.cursor = new tree::Cursor(*static_cast<pagefile::PageFile*>(descriptor.page_file));
  }
  memos_.assign(static_cast<std::size_t>(memo_count()), MemoState{});
  for (MemoState& memo : memos_) memo.cursor = new tree::Cursor(*file_);
}

void Table::empty_run_time_keys() {
  for (int k = 0; k < key_count(); ++k) empty_run_time_key(k);
}

void Table::empty_run_time_key(int k) {
  host::KeyDescriptor& descriptor = key(k);
  if (!is_run_time_key(descriptor) || descriptor.page_file == nullptr || descriptor.page_file == file_) {
    return;
  }
  forget_remembered_places();
  delete static_cast<tree::Cursor*>(descriptor.cursor);
  delete static_cast<pagefile::PageFile*>(descriptor.page_file);
  descriptor.page_file = new pagefile::PageFile();
  descriptor.cursor = new tree::Cursor(*static_cast<pagefile::PageFile*>(descriptor.page_file));
}

void Table::forget_remembered_places() {
  access_.walk.reset();
  access_.data_leaf.reset();
  access_.leaf_hints.clear();
}

KeyContext Table::key_context() const {
  KeyContext context;
  context.table_number = number_;
  context.collation = collation_;
  context.oem = stores_oem();
  return context;
}

}  // namespace vlr::tables
