// Evaluation of an annotated filter against the record now in the buffer.
// It reads the record only through the binding's field references (each
// checked against the record length again before it is read), allocates
// nothing and changes nothing, so one annotated filter may be evaluated from
// several threads at once.
#pragma once

#include <array>
#include <cstdint>

#include "filter/filter_binding.h"
#include "filter/filter_tree.h"

namespace filter {

bool filter_holds(const FilterTree& tree, const FilterBinding& binding);

// The case maps of UPPER and LOWER: Windows-1252 as Hst$isftoupper knows it.
const std::array<std::uint8_t, 256>& upper_case_map();
const std::array<std::uint8_t, 256>& lower_case_map();

}  // namespace filter
