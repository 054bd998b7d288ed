// The host runtime's allocator. Every block the driver allocates comes from
// here and goes back here, so tests can count live blocks and make a chosen
// allocation fail to exercise the out-of-memory paths.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

// nullptr when memory is exhausted (or a test asked for a failure).
void* allocate(std::size_t bytes);
void* allocate_zeroed(std::size_t bytes);
void* reallocate(void* block, std::size_t bytes);
void release(void* block);  // nullptr is allowed

// Blocks allocated and not yet released, over the whole process.
std::int64_t live_blocks();

// Test hook: the nth allocation from now fails (1 is the next one); 0 turns
// the failure off. The failure happens once.
void fail_allocation(std::int64_t nth);

// Test hook: the watcher sees every block just before it is released, with
// the bytes it can hold, so a test can tell what freed memory still holds;
// nullptr stops watching.
using ReleaseWatcher = void (*)(const void* block, std::size_t bytes);
void watch_releases(ReleaseWatcher watcher);

}  // namespace host
