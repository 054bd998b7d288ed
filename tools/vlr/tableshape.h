// What the record commands make of a table's definition. Every field is a
// column: a group's members in their own right (the group itself only
// through them), an array with one value per element, a member of an
// array group with one value per element of the group. Overlays are
// columns too, marked as such. Memos and BLOBs follow the fields, and the
// keys name their columns. It is made from the layout, memos and keys the
// library gives for a table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vellanor/table.h"

namespace vlrtool {

struct FieldColumn {
  std::string name;                   // UTF-8, unique among the table's columns
  std::uint8_t type = 0;              // host type code
  std::int32_t element_size = 0;      // bytes of one value
  std::uint8_t decimals = 0;          // packed decimals only
  std::vector<std::int32_t> offsets;  // of each value in the record
  bool overlay = false;               // lies over bytes an earlier field holds
  bool repeated = false;              // an array, or inside an array group: NAME[1], NAME[2], ...

  std::size_t values() const { return offsets.size(); }
  // The name of value i: NAME, or NAME[i + 1] for a repeated column.
  std::string value_name(std::size_t i) const;
};

struct MemoColumn {
  std::string name;
  std::int32_t size = 0;  // declared; no limit for a BLOB
  bool binary = false;    // never converted; shown as base64
  bool blob = false;      // held by the driver in a memory block
};

struct KeyPart {
  std::vector<int> columns;  // one field column; a group's member columns in order
  bool descending = false;
};

struct KeyShape {
  std::string name;
  bool unique = false;       // refuses two records with equal values
  bool no_case = false;      // text folds to one case
  bool omits_empty = false;  // a record whose parts are all empty has no entry
  std::vector<KeyPart> parts;
};

struct TableShape {
  std::int32_t record_length = 0;
  std::vector<FieldColumn> fields;
  std::vector<MemoColumn> memos;
  std::vector<KeyShape> keys;
  std::string problem;  // why the definition cannot be shown; empty when it can

  // The key of that name, in any case; -1 for none.
  int find_key(std::string_view name) const;
};

TableShape shape_of(const vlr::Table& table);

}  // namespace vlrtool
