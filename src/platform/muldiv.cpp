#include <cstdint>
#include <cstdlib>
#include <limits>

#include "platform/win32.h"

namespace platform {

// number * numerator / denominator through a 64-bit product, rounded half
// away from zero; -1 when the denominator is 0 or the result does not fit.
int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  std::int64_t product = static_cast<std::int64_t>(number) * numerator;
  bool negative = (product < 0) != (denominator < 0);
  std::uint64_t magnitude = static_cast<std::uint64_t>(product < 0 ? -product : product);
  std::uint64_t divisor = static_cast<std::uint64_t>(
      denominator < 0 ? -static_cast<std::int64_t>(denominator) : denominator);
  std::uint64_t quotient = (magnitude + divisor / 2) / divisor;
  constexpr std::uint64_t kLargest = std::numeric_limits<int>::max();
  if (quotient > kLargest + (negative ? 1 : 0)) return -1;
  return negative ? static_cast<int>(-static_cast<std::int64_t>(quotient))
                  : static_cast<int>(quotient);
}

}  // namespace platform
