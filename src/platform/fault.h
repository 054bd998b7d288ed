// Fault injection for crash and error tests. Everything here is off unless a
// test turns it on, and costs one branch per write or flush when off.
//
// Writes and flushes are counted from the moment a plan is set, over every
// handle of the process (WriteFile, FlushFileBuffers, _lwrite).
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
};

void set_plan(const Plan& plan);  // resets the counters
void clear();
std::int64_t writes_seen();
std::int64_t flushes_seen();

}  // namespace platform::fault
