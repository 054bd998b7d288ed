/*
 * Holds the single shared set of hooks, filled with the defaults; hooks() returns it by reference,
 * so assigning to a member replaces that hook for later callers.
 */
#include "entry/hooks.h"

#include "entry/dispatch.h"

namespace vlr {
namespace {

constexpr int kRemoteDriverNotFound = 95;

int nothing_to_close(OpenTable*) { return 0; }
int nothing_to_end(OpenTable*) { return 0; }
int no_driver_strings(Call&) { return kNotSupported; }
int no_remote_drivers(Call&) { return kRemoteDriverNotFound; }
void no_tracing(OpenTable*) {}

}  // namespace

Hooks& hooks() {
  static Hooks installed = {&nothing_to_close, &nothing_to_end, &no_driver_strings,
                            &no_remote_drivers, &no_tracing};
  return installed;
}

}  // namespace vlr
