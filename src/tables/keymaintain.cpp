#include "tables/keymaintain.h"

#include <cstring>

#include "tables/datarecords.h"
#include "tables/metadata.h"
#include "tables/opentable.h"
#include "tree/recordtree.h"

namespace vlr::tables {
namespace {

bool skips_always(const host::KeyDescriptor& key) { return (key.flags & host::kKeyFlagRunTime) != 0; }

bool on_demand(const host::KeyDescriptor& key, bool all_on_demand) {
  return all_on_demand || (key.flags & host::kKeyFlagOnDemand) != 0;
}

tree::OwnedRecord entry_of(const host::KeyDescriptor& key, const std::uint8_t* record, const KeyContext& context,
                     std::uint32_t record_number) {
  if (record == nullptr || is_left_out(key, record)) return nullptr;
  tree::OwnedRecord entry = make_entry(key, record, context);
  set_entry_record_number(*entry, record_number);
  return entry;
}

bool same_key(const pagefile::StoredRecord& a, const pagefile::StoredRecord& b) {
  return a.key_length == b.key_length && std::memcmp(a.bytes(), b.bytes(), a.key_length) == 0;
}

// One key; answers kNone or kDuplicateKey (nothing changed on this key then).
HostError maintain_one(Table& table, int k, const std::uint8_t* new_record, const std::uint8_t* old_record,
                 std::uint32_t record_number, bool all_on_demand, const KeyContext& context) {
  host::KeyDescriptor& key = table.key(k);
  if (skips_always(key)) return HostError::kNone;
  const bool demand = on_demand(key, all_on_demand);
  if (demand) {
    std::uint32_t mark = second_get(table, k);
    if (mark != 0 && record_number >= mark) return HostError::kNone;
  }
  tree::OwnedRecord old_entry = entry_of(key, old_record, context, record_number);
  tree::OwnedRecord new_entry = entry_of(key, new_record, context, record_number);
  if (old_entry && new_entry && same_key(*old_entry, *new_entry)) return HostError::kNone;
  if (demand) {
    second_lower(table, k, record_number);
    return HostError::kNone;
  }
  tree::RecordTree tree(file_of_index(table, k));
  std::int32_t delta = 0;
  if (new_entry) {
    if ((key.flags & host::kKeyFlagDuplicates) == 0) {
      // The look for an equal entry found the leaf the new one goes into.
      const tree::FoundRecord place = tree.find_exact_with_page(*new_entry, leaf_hint_of(table, k));
      if (place.record != nullptr) return HostError::kDuplicateKey;
      tree.insert_at(place.page, new_entry.release());
    } else {
      tree.insert(new_entry.release(), leaf_hint_of(table, k));
    }
    ++delta;
  }
  if (old_entry) {
    const tree::FoundRecord found = tree.find_exact_with_page(*old_entry, leaf_hint_of(table, k));
    if (found.record != nullptr && entry_record_number(*found.record) == record_number) {
      tree.delete_record(found.record, found.page);
      --delta;
    }
  }
  if (delta != 0) count_add(table, k, delta);
  return HostError::kNone;
}

}  // namespace

HostError maintain_keys(Table& table, const std::uint8_t* new_record, const std::uint8_t* old_record,
                  std::uint32_t record_number, bool all_on_demand, int key_count) {
  const KeyContext context = table.key_context();
  for (int k = 0; k < key_count && k < table.key_count(); ++k) {
    if (maintain_one(table, k, new_record, old_record, record_number, all_on_demand, context) ==
        HostError::kNone) {
      continue;
    }
    // Swapped buffers take out the new entries and put the old ones back. Key k itself is
    // unchanged. Passing false loses nothing: with all keys on demand no duplicate is ever
    // reported.
    for (int undo = 0; undo < k; ++undo) {
      (void)maintain_one(table, undo, old_record, new_record, record_number, false, context);
    }
    return HostError::kDuplicateKey;
  }
  return HostError::kNone;
}

}  // namespace vlr::tables
