#include "tables/keymaintain.h"

#include <cstring>

#include "tables/datarecords.h"
#include "tables/metadata.h"
#include "tables/tablestate.h"
#include "tree/recordtree.h"

namespace vlr {
namespace {

bool skips_always(const KeyDescriptor& key) { return (key.flags & kKeyFlagRunTime) != 0; }

bool on_demand(const KeyDescriptor& key, bool all_on_demand) {
  return all_on_demand || (key.flags & kKeyFlagOnDemand) != 0;
}

OwnedRecord entry_of(const KeyDescriptor& key, const std::uint8_t* record, const KeyContext& context,
                     std::uint32_t record_number) {
  if (record == nullptr || is_left_out(key, record)) return nullptr;
  OwnedRecord entry = make_entry(key, record, context);
  set_entry_record_number(*entry, record_number);
  return entry;
}

bool same_key(const StoredRecord& a, const StoredRecord& b) {
  return a.key_length == b.key_length && std::memcmp(a.bytes(), b.bytes(), a.key_length) == 0;
}

// One key; answers 0 or 40 (nothing changed on this key then).
int maintain_one(OpenTable* table, int k, const std::uint8_t* new_record, const std::uint8_t* old_record,
                 std::uint32_t record_number, bool all_on_demand, const KeyContext& context) {
  KeyDescriptor& key = table->keys[k];
  if (skips_always(key)) return 0;
  const bool demand = on_demand(key, all_on_demand);
  if (demand) {
    std::uint32_t mark = second_get(table, k);
    if (mark != 0 && record_number >= mark) return 0;
  }
  OwnedRecord old_entry = entry_of(key, old_record, context, record_number);
  OwnedRecord new_entry = entry_of(key, new_record, context, record_number);
  if (old_entry && new_entry && same_key(*old_entry, *new_entry)) return 0;
  if (demand) {
    second_lower(table, k, record_number);
    return 0;
  }
  RecordTree tree(file_of_index(table, k));
  std::int32_t delta = 0;
  if (new_entry) {
    if ((key.flags & kKeyFlagDuplicates) == 0 && tree.find_exact(*new_entry) != nullptr) return kDuplicateKey;
    tree.insert(new_entry.release());
    ++delta;
  }
  if (old_entry) {
    StoredRecord* found = tree.find_exact(*old_entry);
    if (found != nullptr && entry_record_number(*found) == record_number) {
      tree.delete_record(found);
      --delta;
    }
  }
  if (delta != 0) count_add(table, k, delta);
  return 0;
}

}  // namespace

KeyContext key_context(const OpenTable* table) {
  KeyContext context;
  context.table_number = table_number(table);
  const TableState* state = table_state(table);
  context.collation = state != nullptr ? state->collation : nullptr;
  context.oem = stores_oem(table);
  return context;
}

int maintain_keys(OpenTable* table, const std::uint8_t* new_record, const std::uint8_t* old_record,
                  std::uint32_t record_number, bool all_on_demand, int key_count) {
  const KeyContext context = key_context(table);
  for (int k = 0; k < key_count && k < table->key_count; ++k) {
    if (maintain_one(table, k, new_record, old_record, record_number, all_on_demand, context) == 0) continue;
    for (int undo = 0; undo < k; ++undo) {
      maintain_one(table, undo, old_record, new_record, record_number, false, context);
    }
    return kDuplicateKey;
  }
  return 0;
}

}  // namespace vlr
