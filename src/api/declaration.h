// From a schema to the program's declaration of a table: the record layout
// with every field at its offset, the keys with their components as item
// numbers, and the memos; and back, from the descriptors the driver read
// out of a table's stored definition to a schema.
#pragma once

#include <string>

#include "api/schemalayout.h"
#include "host/driverblocks.h"
#include "program/declare.h"
#include "vellanor/schema.h"

namespace vlr::api {

// name_text names the table ("FILE\!TABLE"); owner is the owner password.
program::FileDeclaration declare_table(const std::string& name_text, const Layout& layout, const vlr::Schema& schema,
                                    const std::string& owner, bool create);

// A declaration without a record layout: opening it makes the driver read
// the table's stored definition into its descriptors.
program::FileDeclaration declare_unknown_table(const std::string& name_text, const std::string& owner);

// The schema of the descriptors of an open table read from its stored
// definition. Groups, which the file keeps as extents, are found again from
// their fields' offsets; unnamed and repeated field names are made unique.
vlr::Schema schema_of(const host::OpenTable& table, const std::string& collation);

}  // namespace vlr::api
