// The latch of one page file (PageFile::latch): what reading calls of
// threads that run at once change in the file is changed under it. Its
// holds are short (a look-up in the page cache, a cursor linked to a page,
// a count of calls), so a thread that finds it taken spins a little before
// it yields, rather than sleeping and waking for each. A thread may take it
// again while it holds it. The page cache's table has a latch of its own
// (SharedLatch): look-ups share it, whatever changes the table or loads a
// page holds it alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace vlr::pagefile {

namespace latch_detail {

inline void pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Spins a little, then yields.
inline void back_off(int tries) {
  if (tries < 100) {
    pause();
  } else {
    std::this_thread::yield();
  }
}

}  // namespace latch_detail

class FileLatch {
 public:
  FileLatch() = default;
  FileLatch(const FileLatch&) = delete;
  FileLatch& operator=(const FileLatch&) = delete;

  void lock() {
    const std::thread::id self = std::this_thread::get_id();
    // Only this thread makes itself the owner, so the question needs no order.
    if (owner_.load(std::memory_order_relaxed) == self) {
      ++depth_;
      return;
    }
    for (int tries = 0;; ++tries) {
      std::thread::id none;
      if (owner_.load(std::memory_order_relaxed) == none &&
          owner_.compare_exchange_weak(none, self, std::memory_order_acquire, std::memory_order_relaxed)) {
        break;
      }
      latch_detail::back_off(tries);
    }
    depth_ = 1;
  }

  void unlock() {
    if (--depth_ == 0) owner_.store(std::thread::id(), std::memory_order_release);
  }

 private:
  std::atomic<std::thread::id> owner_{};
  int depth_ = 0;  // the owner's, touched by it alone
};

// Shared by many, or held by one alone; one that waits to hold it alone
// goes before those that come to share it after. Not taken again by a
// thread that holds it.
class SharedLatch {
 public:
  SharedLatch() = default;
  SharedLatch(const SharedLatch&) = delete;
  SharedLatch& operator=(const SharedLatch&) = delete;

  void lock_shared() {
    for (int tries = 0;; ++tries) {
      std::uint32_t state = state_.load(std::memory_order_relaxed);
      if ((state & kAlone) == 0 &&
          state_.compare_exchange_weak(state, state + 1, std::memory_order_acquire, std::memory_order_relaxed)) {
        return;
      }
      latch_detail::back_off(tries);
    }
  }
  void unlock_shared() { state_.fetch_sub(1, std::memory_order_release); }

  void lock() {
    for (int tries = 0;; ++tries) {
      std::uint32_t state = state_.load(std::memory_order_relaxed);
      if ((state & kAlone) == 0 &&
          state_.compare_exchange_weak(state, state | kAlone, std::memory_order_acquire, std::memory_order_relaxed)) {
        break;
      }
      latch_detail::back_off(tries);
    }
    // No one comes to share it now; those sharing it leave soon.
    for (int tries = 0; (state_.load(std::memory_order_acquire) & ~kAlone) != 0; ++tries) {
      latch_detail::back_off(tries);
    }
  }
  void unlock() { state_.fetch_and(~kAlone, std::memory_order_release); }

 private:
  static constexpr std::uint32_t kAlone = 0x80000000u;
  std::atomic<std::uint32_t> state_{0};  // kAlone, and how many share it
};

}  // namespace vlr::pagefile
