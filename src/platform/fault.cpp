/*
 * Counts writes, flushes and allocations against a plan, and makes the chosen ones fail or end the
 * process. When the plan simulates a power loss, before_write and before_truncate first save what
 * the change will replace, and after_flush drops what was saved for the flushed file. A crash
 * plays back whatever is still saved, then exits. One mutex guards this state and is held through
 * each hook; the allocation counters are atomics outside it.
 */
#include "platform/fault.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/fault_hooks.h"

namespace platform::fault {

std::atomic<bool> plan_armed{false};

namespace {

// Allocations are counted apart from the rest of the state: the allocator
// that asks may be called anywhere, with the state's mutex held included.
std::atomic<std::int64_t> allocations{0};
std::atomic<std::int64_t> failed_allocations{0};
// The failing allocations form an inclusive range counted from 1; a first of 0 means that none
// fail.
std::atomic<std::int64_t> first_failing_allocation{0};
std::atomic<std::int64_t> last_failing_allocation{0};
std::atomic<bool> allocations_counted{true};

void set_allocation_plan(const Plan& plan) {
  allocations.store(0);
  failed_allocations.store(0);
  first_failing_allocation.store(plan.fail_allocation);
  const std::int64_t first = plan.fail_allocation;
  const std::int64_t more = plan.fail_allocations - 1;
  // A plan with fail_allocation 5 and fail_allocations 3 fails allocations 5 to 7. The sum is
  // capped at INT64_MAX, so a huge count means "from here on" instead of overflowing.
  const std::int64_t last = first == 0 ? 0 : (more > INT64_MAX - first ? INT64_MAX : first + more);
  last_failing_allocation.store(last);
  allocations_counted.store(true);
}

constexpr std::size_t kTearStep = 64;

// What a write or truncation replaced, so that a simulated power loss can
// put it back.
struct Undo {
  std::int64_t offset;
  std::int64_t length;            // of the write; 0 for a truncation
  // Shorter than length when the write reaches past the old end of the file.
  std::vector<unsigned char> old_bytes;  // as they were, up to the old end
  std::int64_t old_file_length;
  bool truncation;
};

// The unflushed changes of one file, with a descriptor of its own to undo
// them through: the writer's handle may be closed by the time of the crash.
struct Unflushed {
  // Stays -1 if the open fails; the next remember tries again, and a crash skips the file while it
  // is -1.
  int fd = -1;
  std::vector<Undo> undos;
};

using FileId = std::pair<dev_t, ino_t>;

// Unflushed changes are keyed by device and inode, so writes through different handles to one file
// land in a single list, in the order they were made.
struct State {
  std::mutex mutex;
  Plan plan;
  std::int64_t writes = 0;
  std::int64_t flushes = 0;
  std::map<FileId, Unflushed> unflushed;
  std::mt19937 random;
};

State& state() {
  // Never deleted, so hooks that run while the process shuts down still find it.
  static auto* s = new State();
  return *s;
}

bool file_id(int fd, FileId& id, std::int64_t& length) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return false;
  id = {info.st_dev, info.st_ino};
  length = info.st_size;
  return true;
}

void forget_all(State& s) {
  for (auto& [id, file] : s.unflushed) {
    if (file.fd >= 0) ::close(file.fd);
  }
  s.unflushed.clear();
}

std::vector<unsigned char> read_range(int fd, std::int64_t offset,
                                      std::int64_t end) {
  std::vector<unsigned char> bytes;
  if (end <= offset) return bytes;
  bytes.resize(static_cast<std::size_t>(end - offset));
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t got = ::pread(fd, bytes.data() + done, bytes.size() - done,
                          static_cast<off_t>(offset) + static_cast<off_t>(done));
    // An error or the end of the file cuts the result short; the caller gets the bytes read so
    // far.
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  return bytes;
}

void write_all(int fd, const unsigned char* bytes, std::size_t size,
               std::int64_t offset) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t put = ::pwrite(fd, bytes + done, size - done,
                           static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (put <= 0) return;
    done += static_cast<std::size_t>(put);
  }
}

// Best effort: the process is about to end and has nobody to tell.
void set_length(int fd, std::int64_t length) {
  if (::ftruncate(fd, static_cast<off_t>(length)) != 0) return;
}

// Must run before the change reaches the file, since it reads the old bytes and the old length
// from the file itself.
void remember(State& s, int fd, std::int64_t offset, std::int64_t length,
              bool truncation) {
  FileId id;
  std::int64_t file_length;
  if (!file_id(fd, id, file_length)) return;
  Unflushed& file = s.unflushed[id];
  if (file.fd < 0) {
    // A fresh description, so that it holds none of the writer's locks.
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    file.fd = ::open(self.c_str(), O_RDWR | O_CLOEXEC);
  }
  Undo undo;
  undo.offset = offset;
  undo.length = length;
  undo.truncation = truncation;
  undo.old_file_length = file_length;
  // Only bytes that existed can be saved: for 50 bytes written at 80 in a file of 100, end is 100
  // and 20 bytes are kept. The part beyond the old end is undone by cutting the file back.
  std::int64_t end =
      truncation ? file_length : std::min(offset + length, file_length);
  undo.old_bytes = read_range(fd, offset, end);
  file.undos.push_back(std::move(undo));
}

// How much of an unflushed write survives the power loss.
std::int64_t surviving_bytes(State& s, const Undo& undo) {
  if (s.plan.power_loss != PowerLoss::kTear) return 0;
  // A truncation survives whole or not at all; any value above 0 means that it stays.
  if (undo.truncation) return (s.random() & 1) ? 1 : 0;
  // The extra step lets the whole write survive, even when its length is no multiple of 64. For
  // 200 bytes steps is 4, so the draw gives 0, 64, 128, 192 or 256, and the last is cut to 200.
  std::uint64_t steps = static_cast<std::uint64_t>(undo.length) / kTearStep + 1;
  auto kept = static_cast<std::int64_t>((s.random() % (steps + 1)) * kTearStep);
  return std::min(kept, undo.length);
}

void undo_one(State& s, int fd, const Undo& undo) {
  std::int64_t kept = surviving_bytes(s, undo);
  if (undo.truncation) {
    if (kept > 0) return;
    write_all(fd, undo.old_bytes.data(), undo.old_bytes.size(), undo.offset);
    set_length(fd, undo.old_file_length);
    return;
  }
  std::int64_t old_size = static_cast<std::int64_t>(undo.old_bytes.size());
  // The surviving prefix stays as written; only the old bytes behind it are put back.
  if (kept < old_size) {
    write_all(fd, undo.old_bytes.data() + kept,
              static_cast<std::size_t>(old_size - kept), undo.offset + kept);
  }
  // The write had extended the file, so the length shrinks to the old end or the end of the
  // surviving prefix, whichever is further. With 200 bytes written at 60 in a file of 100 and 64
  // kept, the file ends at 124.
  if (undo.offset + undo.length > undo.old_file_length) {
    set_length(fd, std::max(undo.old_file_length, undo.offset + kept));
  }
}

// The unflushed writes go the way the plan says, then the process ends.
[[noreturn]] void crash(State& s) {
  if (s.plan.power_loss != PowerLoss::kNone) {
    for (auto& [id, file] : s.unflushed) {
      if (file.fd < 0) continue;
      // Newest first, because each undo holds the bytes as the changes before it had left them. In
      // the other order, overlapping writes would bring back data that was never flushed.
      for (auto undo = file.undos.rbegin(); undo != file.undos.rend(); ++undo) {
        undo_one(s, file.fd, *undo);
      }
    }
  }
  ::_exit(kCrashExitCode);
}

}  // namespace

void set_plan(const Plan& plan) {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.mutex);
  // Closes the descriptors held for the previous plan, whose saved changes can no longer be
  // undone.
  forget_all(s);
  s.plan = plan;
  s.writes = 0;
  s.flushes = 0;
  s.random.seed(plan.seed);
  set_allocation_plan(plan);
  // Armed last, after the plan and its counters are in place.
  plan_armed.store(true, std::memory_order_relaxed);
}

void clear() {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.mutex);
  plan_armed.store(false, std::memory_order_relaxed);
  forget_all(s);
  s.plan = Plan();
  set_allocation_plan(s.plan);
  s.writes = 0;
  s.flushes = 0;
}

std::int64_t writes_seen() {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.mutex);
  return s.writes;
}

std::int64_t flushes_seen() {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.mutex);
  return s.flushes;
}

std::int64_t allocations_seen() { return allocations.load(); }
std::int64_t allocations_failed() { return failed_allocations.load(); }

void count_allocations(bool on) { allocations_counted.store(on); }

bool allocation_fails() {
  const std::int64_t first = first_failing_allocation.load(std::memory_order_relaxed);
  // Nothing is counted without a failing allocation in the plan, so allocations_seen stays 0 then.
  // To count without failing any, a plan needs a first one too high to be reached.
  if (first == 0 || !allocations_counted.load(std::memory_order_relaxed)) return false;
  const std::int64_t n = allocations.fetch_add(1, std::memory_order_relaxed) + 1;
  if (n < first || n > last_failing_allocation.load(std::memory_order_relaxed)) return false;
  failed_allocations.fetch_add(1, std::memory_order_relaxed);
  return true;
}

DWORD before_write(int fd, std::int64_t offset, const void* data,
                   std::size_t length) {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.mutex);
  // Writes that the plan makes fail count as well.
  std::int64_t n = ++s.writes;
  bool keeping = s.plan.power_loss != PowerLoss::kNone;
  if (n == s.plan.crash_at_write) {
    // A partial_bytes not below the length, as by default, means that nothing of this write
    // reaches the file.
    std::size_t partial = s.plan.partial_bytes < length ? s.plan.partial_bytes : 0;
    if (partial > 0) {
      // The partial bytes are unflushed too, so they are saved like a full write and the power
      // loss can take them back.
      if (keeping) remember(s, fd, offset, static_cast<std::int64_t>(partial), false);
      write_all(fd, static_cast<const unsigned char*>(data), partial, offset);
    }
    crash(s);
  }
  // With fail_write 3 and fail_writes 2, writes 3 and 4 fail. They return before anything is
  // saved, as they are not to change the file.
  if (s.plan.fail_write != 0 && n >= s.plan.fail_write &&
      n < s.plan.fail_write + s.plan.fail_writes) {
    return s.plan.write_error;
  }
  if (keeping) remember(s, fd, offset, static_cast<std::int64_t>(length), false);
  // Zero tells the caller to go on with the write.
  return 0;
}

void before_truncate(int fd, std::int64_t new_length) {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.mutex);
  // Truncations are not counted as writes. If new_length lies beyond the current end there are no
  // old bytes to save, and the undo just restores the old length.
  if (s.plan.power_loss != PowerLoss::kNone) remember(s, fd, new_length, 0, true);
}

void before_flush(int fd) {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.mutex);
  (void)fd;
  // Flushes of all files share one count. Crashing here, before after_flush, leaves this file's
  // changes among the unflushed ones.
  if (++s.flushes == s.plan.crash_at_flush) crash(s);
}

void after_flush(int fd) {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.mutex);
  FileId id;
  std::int64_t length;
  if (!file_id(fd, id, length)) return;
  auto found = s.unflushed.find(id);
  if (found == s.unflushed.end()) return;
  // The file's changes are now durable, whichever handle wrote them, so a later crash must not
  // undo them. The next change opens a new descriptor.
  if (found->second.fd >= 0) ::close(found->second.fd);
  s.unflushed.erase(found);
}

}  // namespace platform::fault
