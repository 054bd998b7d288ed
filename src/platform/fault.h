// Fault injection for crash and error tests. Everything here is off unless a
// test turns it on, and costs one branch per write, flush or allocation when
// off.
//
// Writes and flushes are counted from the moment a plan is set, over every
// handle of the process (WriteFile, FlushFileBuffers, _lwrite). Allocations
// are counted where the process asks allocation_fails() (fault_hooks.h): a
// test that fails allocations replaces the global operator new with one
// that asks it, and throws std::bad_alloc as a full memory would.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32.h"

namespace platform::fault {

// The exit status of a process ended by an injected crash.
constexpr int kCrashExitCode = 77;

enum class PowerLoss {
  kNone,     // a crash leaves every completed write on disk
  kDiscard,  // a crash throws away every write not yet flushed
  kTear,     // a crash keeps a random prefix of each unflushed write, in 64-byte steps
};

struct Plan {
  // End the process (_exit(kCrashExitCode)) at the n-th write, counting from 1;
  // 0 for never. With partial_bytes below the write's length that many bytes
  // of it reach the file first.
  std::int64_t crash_at_write = 0;
  std::size_t partial_bytes = SIZE_MAX;
  // End the process at the n-th flush, before it takes effect; 0 for never.
  std::int64_t crash_at_flush = 0;
  // Make the n-th write fail with write_error (e.g. 112 disk full), and the
  // fail_writes - 1 writes after it too; 0 for never.
  std::int64_t fail_write = 0;
  std::int64_t fail_writes = 1;
  DWORD write_error = 112;
  PowerLoss power_loss = PowerLoss::kNone;
  std::uint32_t seed = 1;  // for kTear
  // Make the n-th allocation fail, counting from 1, and the
  // fail_allocations - 1 after it too; 0 for never.
  std::int64_t fail_allocation = 0;
  std::int64_t fail_allocations = 1;
};

void set_plan(const Plan& plan);  // resets the counters
void clear();
std::int64_t writes_seen();
std::int64_t flushes_seen();
// Allocations counted and failed since the plan was set.
std::int64_t allocations_seen();
std::int64_t allocations_failed();
// Whether allocations count (and fail) now, on while a plan is new: a test
// that means the work of one part alone turns it off around the rest.
void count_allocations(bool on);

}  // namespace platform::fault
