#include "tables/tablewalks.h"

#include "pagefile/bytecoding.h"
#include "tables/tablename.h"
#include "tree/recordtree.h"

namespace vlr::tables {

pagefile::StoredRecord* find_table(pagefile::PageFile& file, const std::string& name) {
  tree::OwnedRecord probe = table_name_key(name);
  probe->total_length = probe->key_length;
  return tree::RecordTree(file).find_exact(*probe);
}

std::optional<std::string> next_table_name(pagefile::PageFile& file, const std::optional<std::string>& previous) {
  tree::OwnedRecord probe = table_name_key(previous.value_or(std::string()));
  probe->total_length = probe->key_length;
  pagefile::StoredRecord* next = tree::RecordTree(file).next_after(*probe);
  if (next == nullptr || next->key_length <= 1 || next->bytes()[0] != REC_TABLENAME) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(next->bytes()) + 1, next->key_length - 1u);
}

std::uint32_t table_number_of(const pagefile::StoredRecord& name_record) {
  if (name_record.data_length() < kTableNameDataLength) return 0;
  return pagefile::get32_be(name_record.data());
}

void delete_table_records(pagefile::PageFile& file, std::uint32_t table_number) {
  tree::OwnedRecord probe(pagefile::new_record(4, 0));
  pagefile::put32_be(probe->bytes(), table_number + 1);
  tree::RecordTree tree(file);
  for (;;) {
    pagefile::StoredRecord* last = tree.previous_before(*probe);
    if (last == nullptr || last->key_length < 4 || pagefile::get32_be(last->bytes()) != table_number) return;
    // The probe stays at table + 1: the next search lands on the new last record.
    tree.delete_record(last);
  }
}

}  // namespace vlr::tables
