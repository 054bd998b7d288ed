// Test helpers: which corruption a piece of code raised, whether the trap
// was armed (DataCorruption) or not (a host runtime error ending in the
// number), and running code in a child process, so that process-wide state
// and locks start fresh.
#pragma once

#include <functional>
#include <string>

namespace vlr::testing {

// The number of the corruption fn raised, or 0 if it raised none.
int corruption_number(const std::function<void()>& fn);

// Runs fn in a forked child and answers what it returned; a child that dies
// or throws answers a text saying so.
std::string in_child(const std::function<std::string()>& fn);

}  // namespace vlr::testing

namespace vlr {
using testing::corruption_number;
}  // namespace vlr
