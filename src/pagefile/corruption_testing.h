// Test helper: which corruption a piece of code raised, whether the trap was
// armed (DataCorruption) or not (a host runtime error ending in the number).
#pragma once

#include <functional>

namespace vlr::pagefile::testing {

// The number of the corruption fn raised, or 0 if it raised none.
int corruption_number(const std::function<void()>& fn);

}  // namespace vlr::pagefile::testing

namespace vlr::pagefile {
using testing::corruption_number;
}  // namespace vlr::pagefile
