// The points where the file calls consult the fault plan of fault.h. Only
// the write, truncate and flush paths of this folder call these, and an
// allocator that a test puts in place, and only after armed() said a plan
// is set, so an unarmed process pays one load and one branch per call.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/win32.h"

namespace platform::fault {

extern std::atomic<bool> plan_armed;

inline bool armed() { return plan_armed.load(std::memory_order_relaxed); }

// Before writing length bytes of data at offset through fd. Answers 0 to go
// ahead, or the error the write must fail with. May end the process.
DWORD before_write(int fd, std::int64_t offset, const void* data,
                   std::size_t length);

// Before cutting or growing the file behind fd to new_length.
void before_truncate(int fd, std::int64_t new_length);

// Before flushing fd; may end the process.
void before_flush(int fd);

// After fd was flushed: its writes are now safe from a power loss.
void after_flush(int fd);

// Whether the allocation asked for now must fail. It takes no lock and
// allocates nothing, so an allocator may call it.
bool allocation_fails();

}  // namespace platform::fault
