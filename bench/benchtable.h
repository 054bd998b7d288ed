// The table the table and build benchmarks share: an ID (32-bit), a
// 20-character NAME and a 60-character TEXT; a unique key on ID and one
// with duplicates on NAME.
#pragma once

#include <string>

#include "host/blocks.h"
#include "program/declare.h"

inline program::FileDeclaration bench_table_declaration(const std::string& path) {
  program::FileDeclaration d(path + "\\!T");
  d.option_bits(kOptionCreate);
  d.field({.label = "ID"});
  d.field({.label = "NAME", .type = host::type::kString, .element_size = 20});
  d.field({.label = "TEXT", .type = host::type::kString, .element_size = 60});
  d.key({.name = "BY_ID", .components = {program::ascending(1)}});
  d.key({.name = "BY_NAME", .components = {program::ascending(2)}, .flags = kKeyDuplicates});
  return d;
}
