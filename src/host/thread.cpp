/*
 * Gives each thread a number from a shared counter on its first call.
 */
#include "host/thread.h"

#include <atomic>

namespace {

std::atomic<std::int32_t> last_number{0};
thread_local std::int32_t own_number = 0;

}  // namespace

std::int32_t Hst$THREAD() {
  // Zero means not numbered yet; the atomic increment gives threads that ask at once different
  // numbers.
  if (own_number == 0) own_number = ++last_number;
  return own_number;
}
