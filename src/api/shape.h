// What every record of a table shares: the table's layout, its memos, and
// the bytes of a cleared record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/schemalayout.h"
#include "vellanor/record.h"

namespace vlr {
inline namespace v1 {

struct Record::Shape {
  Shape(const Schema& schema, std::vector<std::uint8_t> cleared_record)
      : layout(schema, api::Layout::Rules::kStored), memos(schema.memos), cleared(std::move(cleared_record)) {}

  api::Layout layout;
  std::vector<Memo> memos;
  std::vector<std::uint8_t> cleared;
  // The fields that hold values of their own, by item number.
  std::vector<int> plain_fields() const;
};

}  // namespace v1
}  // namespace vlr
