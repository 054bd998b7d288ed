// Test support: a schema that holds one of every kind of member.
#pragma once

#include "vellanor/schema.h"

namespace vlr::api::testing {

// Every field type, an array, nested groups, overlays, text and binary
// memos, BLOBs and keys with every flag.
vlr::Schema every_kind_schema();

}  // namespace vlr::api::testing
