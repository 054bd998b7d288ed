/*
 * Wraps the C allocator with a process-wide count of live blocks and two test hooks, one failing a
 * chosen allocation and one watching releases.
 */
#include "host/alloc.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace host {
namespace {

std::atomic<std::int64_t> live{0};
std::atomic<std::int64_t> fail_countdown{0};
std::atomic<ReleaseWatcher> release_watcher{nullptr};

bool injected_failure() {
  if (fail_countdown.load(std::memory_order_relaxed) == 0) return false;
  // fetch_sub gives the value before the step: from 2, the first call sees 2 and passes, the
  // second sees 1 and fails, leaving 0.
  return fail_countdown.fetch_sub(1) == 1;
}

}  // namespace

void* allocate(std::size_t bytes) {
  if (injected_failure()) return nullptr;
  // Asks for at least one byte, so nullptr always means failure.
  void* block = std::malloc(bytes == 0 ? 1 : bytes);
  if (block != nullptr) ++live;
  return block;
}

void* allocate_zeroed(std::size_t bytes) {
  void* block = allocate(bytes);
  if (block != nullptr) std::memset(block, 0, bytes);
  return block;
}

void* reallocate(void* block, std::size_t bytes) {
  if (block == nullptr) return allocate(bytes);
  if (injected_failure()) return nullptr;
  // The live count stays, and on failure the old block remains the caller's.
  return std::realloc(block, bytes == 0 ? 1 : bytes);
}

void release(void* block) {
  if (block == nullptr) return;
  if (ReleaseWatcher watcher = release_watcher.load(std::memory_order_relaxed)) {
    watcher(block, malloc_usable_size(block));
  }
  --live;
  std::free(block);
}

std::int64_t live_blocks() { return live.load(); }

void fail_allocation(std::int64_t nth) { fail_countdown.store(nth < 0 ? 0 : nth); }

void watch_releases(ReleaseWatcher watcher) { release_watcher.store(watcher); }

}  // namespace host
