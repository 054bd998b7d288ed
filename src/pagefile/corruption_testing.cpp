/*
 * Runs a callable and gives the number of the corruption it raised, whichever of the two
 * exceptions carried it.
 */
#include "pagefile/corruption_testing.h"

#include <cstdlib>
#include <cstring>

#include "host/errorstate.h"
#include "pagefile/corruption.h"

namespace vlr::pagefile::testing {

int corruption_number(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const vlr::pagefile::DataCorruption& corruption) {
    return corruption.number();
  } catch (const host::RuntimeError& error) {
    // The text ends in " (number)".
    const char* open = std::strrchr(error.what(), '(');
    // -1 marks a runtime error without a bracket; atoi stops at the closing one, so "Damaged file
    // (1477)" gives 1477.
    return open == nullptr ? -1 : std::atoi(open + 1);
  }
  return 0;
}

}  // namespace vlr::pagefile::testing
