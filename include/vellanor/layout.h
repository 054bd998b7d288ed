// Where each field of a table lies in its records' bytes (Record::raw), for
// programs that read or write those bytes themselves: an export that takes
// a field's stored bytes as they are, an import that writes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vellanor/export.h"
#include "vellanor/schema.h"

namespace vlr {
inline namespace v1 VLR_PUBLIC {

struct FieldPlace {
  std::string name;         // as the table's schema names it
  std::string stored_name;  // as the data file keeps it; empty for a field stored without a name
  FieldType type = FieldType::kLong;
  std::int32_t offset = 0;    // of the first element, in the first element of each group around it
  std::int32_t size = 0;      // bytes of one element; for a group, of one element of it
  std::int32_t elements = 1;  // 1 unless an array
  std::uint8_t decimals = 0;
  int group = -1;        // the place of the group it is a member of, -1 at the top
  bool overlay = false;  // lies over bytes an earlier field holds, itself or with its group
};

struct RecordLayout {
  std::int32_t length = 0;
  std::vector<FieldPlace> fields;  // in record order, groups before their members
};

}  // namespace v1
}  // namespace vlr
