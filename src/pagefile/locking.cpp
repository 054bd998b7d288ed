#include "pagefile/locking.h"

#include <mutex>

#include "host/hosterror.h"
#include "pagefile/osfile.h"
#include "pagefile/pagefile.h"

namespace vlr::pagefile {
namespace {

using platform::OsError;

// Worked out afresh when taking and when releasing, so read_mode must not change in between, or
// the wrong range would be unlocked.
int operation_lock_mode(const SharingState& s) {
  return s.read_mode ? kLockReaderSlot : kLockWriter;
}

}  // namespace

OsError take_operation_lock(PageFile& file, bool wait) {
  const SharingState& s = file.sharing();
  if (!s.shared) return OsError();
  return file.os_file().lock(0, operation_lock_mode(s), wait);
}

void release_operation_lock(PageFile& file) {
  const SharingState& s = file.sharing();
  if (s.shared) file.os_file().unlock(0, operation_lock_mode(s));
}

void leave_operation(PageFile& file) {
  const std::lock_guard<FileLatch> latch(file.latch());
  SharingState& s = file.sharing();
  if (!s.current) return;
  // Another thread's reading call still reads under the access: the last
  // one to end gives it up (enter_reading_call, sharing.h).
  // A file not shared holds no lock to give up: while reading calls are in
  // flight its access stays.
  if (!s.shared && s.read_mode && calls_in_flight(s.reading_calls.load(std::memory_order_relaxed)) != 0) return;
  if (!close_to_reading_calls(file, 1)) return;
  s.current = false;
  // Without the writer lock another process may commit to a shared file.
  if (s.shared) file.forget_disk_header();
  release_operation_lock(file);
}

bool close_to_reading_calls(PageFile& file, std::uint32_t own) {
  SharingState& s = file.sharing();
  // Closed and counted in one change: a call in flight then either ended
  // before (and is not counted) or finds the file closed when it ends, and
  // as the last one finishes the drain under the latch held here.
  std::uint32_t word = s.reading_calls.load(std::memory_order_relaxed);
  while (!s.reading_calls.compare_exchange_weak(word, word | kReadingClosed, std::memory_order_relaxed)) {
  }
  if (calls_in_flight(word) <= own) return true;
  s.draining = true;
  return false;
}

bool close_to_reading_calls_if(PageFile& file, std::uint32_t own) {
  SharingState& s = file.sharing();
  std::uint32_t word = s.reading_calls.load(std::memory_order_relaxed);
  do {
    if (calls_in_flight(word) > own) return false;
  } while (!s.reading_calls.compare_exchange_weak(word, word | kReadingClosed, std::memory_order_relaxed));
  return true;
}

void open_to_reading_calls(PageFile& file) {
  SharingState& s = file.sharing();
  if (s.current && !s.draining) s.reading_calls.fetch_and(~kReadingClosed, std::memory_order_release);
}

OsError lock_all_readers(PageFile& file) {
  SharingState& s = file.sharing();
  if (s.readers_held) return OsError();
  const OsError error = file.os_file().lock(0, kLockAllReaderSlots, true);
  // Set only on success, so release_all_readers never unlocks slots that were not obtained.
  if (error.ok()) s.readers_held = true;
  return error;
}

int take_all_readers(PageFile& file) {
  return host::to_int(host::host_error_of(lock_all_readers(file)));
}

void release_all_readers(PageFile& file) {
  SharingState& s = file.sharing();
  if (!s.readers_held) return;
  file.os_file().unlock(0, kLockAllReaderSlots);
  s.readers_held = false;
}

DenyWriteLock::DenyWriteLock(PageFile& file) : file_(file) {
  // Leaves held_ true and taken_ false: the scope may go on, and the destructor unlocks nothing.
  if (!file.sharing().deny_write) return;
  held_ = taken_ = file.os_file().lock(0, kLockWriter, true).ok();
}

DenyWriteLock::~DenyWriteLock() {
  if (taken_) file_.os_file().unlock(0, kLockWriter);
}

// The number must be at least 1, because OsFile takes 0 to mean the writer lock itself; the
// lock-number helpers add 1, so table 0 uses lock 1.
int lock_numbered(PageFile& file, std::uint32_t number) {
  return host::to_int(host::host_error_of(file.os_file().lock(number, kLockWriter, false)));
}

void unlock_numbered(PageFile& file, std::uint32_t number) {
  file.os_file().unlock(number, kLockWriter);
}

void release_everything(PageFile& file, std::uint32_t numbered_lock) {
  SharingState& s = file.sharing();
  if (s.shared) file.forget_disk_header();
  OsFile& os = file.os_file();
  // Unlocking a range this process does not hold is harmless; each is
  // released so that no path can leave one behind.
  os.unlock(0, kLockWriter);
  os.unlock(0, kLockReaderSlot);
  os.unlock(0, kLockAllReaderSlots);
  // The slots were unlocked directly, not through release_all_readers, so the flag is cleared
  // here; left set, the next lock_all_readers would succeed without locking.
  s.readers_held = false;
  if (numbered_lock != 0) os.unlock(numbered_lock, kLockWriter);
}

void abandon(PageFile& file) {
  file.forget_disk_header();
  file.discard_journal_run();
  file.sharing().changed = false;
  file.header().invalidate();
  file.drop_all();
  file.clear_redirections();
  // Comes after the cached state is dropped, while the lock is still held. It returns early when
  // no operation is current, so the reader slots are released separately.
  leave_operation(file);
  release_all_readers(file);
}

}  // namespace vlr::pagefile
