// A table's definition where its data file keeps it: the definition walk
// over the table's REC_DEFINITION records. The lifecycle writes, checks and
// reads it for an open table; the tool reads one by the table's name.
#pragma once

#include <memory>
#include <string>

#include "host/driverblocks.h"
#include "pagefile/pagefile.h"

namespace vlr::tables {

class Table;
struct DefinitionLookup;

void write_stored_definition(Table& table);
// The check results of definition.h: kDefinitionSame, kDefinitionRenamed or
// kDefinitionConflict.
int check_stored_definition(Table& table);
// Builds the table's descriptors from its stored definition: 0,
// kDefinitionConflict or 8.
int read_stored_definition(Table& table);

// The descriptors of a stored definition, read without opening the table:
// fields, memos and keys with the record length, owned and freed here.
class StoredDefinition {
 public:
  StoredDefinition() = default;
  ~StoredDefinition();
  StoredDefinition(const StoredDefinition&) = delete;
  StoredDefinition& operator=(const StoredDefinition&) = delete;

  const host::OpenTable& descriptors() const { return descriptors_; }

 private:
  friend DefinitionLookup read_definition(pagefile::PageFile& file, const std::string& table_name);
  host::OpenTable descriptors_{};
};

struct DefinitionLookup {
  enum Status { kRead, kNoTable, kUnreadable };
  Status status = kNoTable;
  std::unique_ptr<StoredDefinition> definition;  // set when read
};

// The stored definition of the table named table_name (upper-case) in file.
// A corruption found on the way is raised as everywhere below the entry.
DefinitionLookup read_definition(pagefile::PageFile& file, const std::string& table_name);

}  // namespace vlr::tables
