// Keeping a table's key entries in step with its data records: for one
// record, the entries of its old and new buffers are compared key by key and
// only the keys whose values changed are touched. A change that would give a
// key without duplicates a second equal value is undone on the keys already
// changed and refused with host error 40.
#pragma once

#include <cstdint>

#include "host/driverblocks.h"
#include "host/hosterror.h"

namespace vlr::tables {

class Table;

// Maintains keys 0 to key_count - 1 for the record: add gives only a new
// buffer, delete only an old one, rewrite both (host form, each nullptr when
// absent). With all_on_demand every key is treated as maintained on demand:
// only its mark is lowered. Answers kNone or kDuplicateKey.
[[nodiscard]] host::HostError maintain_keys(Table& table, const std::uint8_t* new_record,
                                            const std::uint8_t* old_record, std::uint32_t record_number,
                                            bool all_on_demand, int key_count);

}  // namespace vlr::tables
