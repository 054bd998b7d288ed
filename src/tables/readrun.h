// A read run on the data file of an open table: while one lives, the
// table's reading operations keep the file's reader slot from one to the
// next under its read lease (pagefile/sharing.h), so that a walk or a
// lookup of the library pays for one lock and one header read per run
// instead of per operation. It must not outlive the caller's call: the slot
// goes when it ends.
#pragma once

#include "host/driverblocks.h"
#include "pagefile/pagefile.h"

namespace vlr::tables {

// The data file of the open table when reading operations on it may run
// while other threads run theirs on the same file, each bracketed as a
// reading call (pagefile/sharing.h): the file is being read only (no
// update, nothing changed, not in the commit group) and the table neither
// streams nor builds, holds nor watches. nullptr otherwise: the operations
// must run alone in the process.
pagefile::PageFile* reading_file(const host::OpenTable* block);

class TableReadRun {
 public:
  // A table that is not open, or has no data file, runs nothing.
  explicit TableReadRun(const host::OpenTable* block);
  ~TableReadRun();
  TableReadRun(const TableReadRun&) = delete;
  TableReadRun& operator=(const TableReadRun&) = delete;

 private:
  pagefile::PageFile* file_ = nullptr;
};

}  // namespace vlr::tables
