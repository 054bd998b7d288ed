#include "tables/readrun.h"

#include "pagefile/pagefile.h"
#include "pagefile/sharing.h"
#include "tables/opentable.h"

namespace vlr::tables {

pagefile::PageFile* reading_file(const host::OpenTable* block) {
  Table* table = Table::of(block);
  if (table == nullptr || !table->has_file() || block->stream != 0) return nullptr;
  if ((block->state_word & (host::kStateStreaming | host::kStateBuildRunning)) != 0) return nullptr;
  // A hold or a watch, asked for or standing, ends at the next read, which
  // then changes the file's record locks.
  const AccessState& access = table->access();
  if (access.held || access.hold_requested || access.watched || access.watch_requested) return nullptr;
  pagefile::PageFile& file = table->file();
  const pagefile::SharingState& s = file.sharing();
  if (!s.read_mode || s.changed || s.group_member) return nullptr;
  return &file;
}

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
