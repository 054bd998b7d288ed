// Annotation of a parsed filter: every label is resolved to a field of the
// declared file's record layout and becomes a field reference that the
// caller's resolver must accept, and every node is given its value type, so
// that a filter comparing a number with a text fails here, before any record
// is read. A reference is kept only when the whole element lies inside the
// record: evaluation can never read outside it.
#pragma once

#include <optional>
#include <vector>

#include "host/blocks.h"
#include "filter/field_reference.h"
#include "filter/field_value.h"
#include "filter/filter_error.h"
#include "filter/filter_tree.h"

namespace filter {

struct FilterBinding {
  std::vector<ValueType> types;  // one per node
  std::vector<Ufo*> fields;      // one per field reference of the tree, owned
};

// Resolves and checks the tree's fields against the file's layout, record
// buffer and record length. On failure every reference made is released
// through the resolver again and binding is left empty.
std::optional<FilterError> bind_filter(const FilterTree& tree, const HostFCB& file,
                                       FieldResolver& resolver, FilterBinding& binding);

// Hands every reference back to the resolver and empties the binding.
void release_binding(FilterBinding& binding, FieldResolver& resolver);

}  // namespace filter
