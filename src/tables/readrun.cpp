#include "tables/readrun.h"

#include "pagefile/sharing.h"
#include "tables/opentable.h"

namespace vlr::tables {

TableReadRun::TableReadRun(const host::OpenTable* block) {
  Table* table = Table::of(block);
  if (table == nullptr || !table->has_file()) return;
  file_ = &table->file();
  pagefile::begin_read_run(*file_);
}

TableReadRun::~TableReadRun() {
  if (file_ != nullptr) pagefile::end_read_run(*file_);
}

}  // namespace vlr::tables
