/*
 * Turns a table name into an open driver file in two passes. The first opens the file directly,
 * reads the table's stored definition, derives the shape and a host declaration from it, and
 * closes the file again. The second opens the table through that declaration and inspects the open
 * table for its character set and key order. A failure on the way returns early with a problem
 * text and a status, and without a file.
 */
#include "drivertable.h"

#include "entry/driver.h"
#include "host/collation.h"
#include "ownerpassword.h"
#include "pagefile/corruption.h"
#include "tables/definitionstore.h"
#include "tables/table.h"
#include "tables/tablename.h"
#include "tablefile.h"

using host::Op;

namespace vlrtool {
namespace {

constexpr std::intptr_t kReadShared = 0x40;
constexpr std::intptr_t kReadWriteShared = 0x42;

void start_driver() {
  static bool started = false;
  if (started) return;
  vlr::vlr_library_start();
  started = true;
}

}  // namespace

DriverTable open_driver_table(const std::string& name, bool writing) {
  start_driver();
  DriverTable out;
  vlr::ParsedName parsed = vlr::parse_name(name.c_str());
  if (parsed.error != host::HostError::kNone) {
    out.problem = "not a table name";
    out.status = 2;
    return out;
  }
  TableFile opened = open_table_file(parsed.file);
  if (opened.file == nullptr) {
    out.problem = opened.problem;
    out.status = opened.status;
    return out;
  }
  std::unique_ptr<host::FileDeclaration> declaration;
  try {
    vlr::DefinitionLookup stored = vlr::read_definition(*opened.file, parsed.table);
    if (stored.status == vlr::DefinitionLookup::kNoTable) {
      out.problem = "no table " + parsed.table;
    } else if (stored.status == vlr::DefinitionLookup::kUnreadable) {
      out.problem = "the stored definition cannot be read";
    } else {
      out.shape = shape_of(stored.definition->descriptors());
      out.problem = out.shape.problem;
      if (out.problem.empty()) {
        declaration = std::make_unique<host::FileDeclaration>(declaration_of(name, stored.definition->descriptors()));
      }
    }
  } catch (const vlr::DataCorruption& corruption) {
    out.problem = "data corruption " + std::to_string(corruption.number());
  }
  // Copied out before the close because the declaration still needs it afterwards; both ways on
  // from here hand it to forget_owner.
  std::string owner = opened.owner;
  close_table_file(opened);
  // A missing table, an unreadable definition, a shape with a problem and corruption all end here,
  // with the problem already set.
  if (declaration == nullptr) {
    forget_owner(owner);
    out.status = 1;
    return out;
  }
  if (!owner.empty()) declaration->owner(owner);
  forget_owner(owner);
  out.file = std::make_unique<host::DeclaredFile>(*declaration);
  declaration.reset();
  host::Result result = out.file->run(Op::kOpen, {}, {writing ? kReadWriteShared : kReadShared});
  if (result.error != 0) {
    out.problem = host_error_text(result.error);
    out.status = 1;
    out.file.reset();
    return out;
  }
  out.oem = (out.file->table()->option_bits & vlr::kOptionOem) != 0;
  if (vlr::Table* open = vlr::Table::of(out.file->table())) {
    const std::uint8_t* weights = open->collation() + (out.oem ? host::kOemWeightsAt : host::kAnsiWeightsAt);
    out.bytewise = true;
    // Stays true only while each of the 256 weights equals its own byte; one letter weighing as
    // another makes it false.
    for (int b = 0; b < 256; ++b) out.bytewise = out.bytewise && weights[b] == b;
  }
  return out;
}

}  // namespace vlrtool
