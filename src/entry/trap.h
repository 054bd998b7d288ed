// The entry's error trap. A value delivered to the trap (a DataCorruption
// thrown anywhere below, with the corruption's number, or -1 from an
// abandoned build) unwinds to the innermost running call of the entry. Each
// call keeps its caller's trap and puts it back when it ends, so calls nest:
// the entry re-enters itself through the program's statements
// (host::ProgramHook) while it runs.
//
// An allocation that fails anywhere below (std::bad_alloc) unwinds to the
// trap too, and ends the call with error 8.
#pragma once

#include "tables/call.h"

namespace vlr::entry {

class ErrorTrap {
 public:
  ErrorTrap();   // keeps the caller's trap
  ~ErrorTrap();  // puts it back unless restore() did already
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  void restore();

  // Calls of the entry running now on this thread.
  static int depth();

 private:
  int caller_depth_;
  bool restored_ = false;
};

// Runs a step with the trap set; a value delivered to it becomes the step's
// error: 37 without driver state, else 90, the value kept as the pending
// corruption number of the file.
template <typename Step>
host::HostError run_trapped(tables::Call& call, Step step);

// What the trap does with a delivered value.
host::HostError trap_delivered(tables::Call& call, int value);

// What the trap does when an allocation failed: the update of the call's
// file is abandoned at once, since what it changed may be half made; the
// error is 8.
host::HostError trap_out_of_memory(tables::Call& call);

}  // namespace vlr::entry

#include <new>

#include "pagefile/corruption.h"

template <typename Step>
host::HostError vlr::entry::run_trapped(tables::Call& call, Step step) {
  try {
    return step();
  } catch (const pagefile::DataCorruption& corruption) {
    return trap_delivered(call, corruption.number());
  } catch (const std::bad_alloc&) {
    return trap_out_of_memory(call);
  }
}
