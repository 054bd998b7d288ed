#include "pagefile/sharing.h"

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "pagefile/commit.h"
#include "pagefile/corruption.h"
#include "pagefile/fileheader.h"
#include "pagefile/journal.h"
#include "pagefile/osfile.h"
#include "pagefile/pagefile.h"
#include "pagefile/tcfname.h"
#include "pagefile/tcfrecords.h"

namespace vlr::pagefile {
namespace {

// The TCF is opened for the check through the host's open service, read
// only and shared with everyone, and never created; as for a commit, only a
// regular file of the user's own (or the administrator's), not through a
// symbolic link: one that is not counts as a transaction not completed.
constexpr unsigned kTcfCheckOpenFlags = 0x40 | kOpenOwnFileOnly;

// Whether the transaction of the file's commit record passed its commit
// point. A file without a commit record was committed alone: completed.
bool commit_completed(PageFile& file) {
  CommitRecord record;
  if (!read_commit_record(file, record)) return true;
  const std::string tcf_name = tcf_named_by(record.tcf_name.c_str(), file.os_file().name());
  PageFile tcf;
  int result;
  // A TCF being updated by another process refuses us for a moment only.
  while ((result = open_page_file(tcf, tcf_name.c_str(), kTcfCheckOpenFlags, nullptr)) ==
         host::to_int(host::HostError::kAccessDenied)) {
  }
  if (result != 0) return false;
  const bool held = tcf_holds(tcf, record.id);
  // Only read: closing it commits nothing and cannot fail.
  static_cast<void>(close_page_file(tcf));
  return !held;
}

// Reads the header and takes it when the file moved on since the copy was
// taken (or the copy is not valid), dropping every cached page and settling
// a pending journal.
Access refresh_header(PageFile& file) {
  FileHeader read;
  HeaderRead result = read_file_header(file.os_file(), read);
  if (result == HeaderRead::kNotDataFile) return Access::kNotADataFile;
  // Read by an updating process of a shared file, which holds the writer
  // lock, or in a file no one else may write: it stays as read until this
  // process writes it.
  const SharingState& s = file.sharing();
  if (result == HeaderRead::kValid && (!s.shared || !s.read_mode)) file.note_disk_header(read);
  FileHeader& copy = file.header();
  // A journal that a reader left in place must be settled before this
  // process changes anything: its pages would be overwritten by the commit.
  bool unsettled = file.in_update() && copy.journal_pending();
  if (!header_moved_on(copy, read) && !unsettled) return Access::kGranted;
  if (header_follows_own_commit(copy, read)) {
    copy = read;
    return Access::kGranted;
  }
  file.drop_all();
  file.clear_redirections();
  copy = read;
  if (copy.journal_pending()) {
    file.forget_disk_header();  // settling may write it
    settle_journal(file, commit_completed);
  }
  return Access::kGranted;
}

std::int64_t steady_micros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Whether the slot just taken may be kept past its operation (sharing.h
// says why these two questions suffice). Each costs a lock query, so a
// refusal stands for a lease's length before they are asked again.
bool lease_may_be_granted(PageFile& file) {
  SharingState& s = file.sharing();
  const std::int64_t now = steady_micros();
  if (s.lease_refused_at != 0 && now - s.lease_refused_at < kReadLeaseMicros) return false;
  OsFile& os = file.os_file();
  const bool granted =
      !os.writer_lock_held_elsewhere() && (s.read_write || !os.write_denied_elsewhere());
  s.lease_refused_at = granted ? 0 : now;
  return granted;
}

}  // namespace

// Reading the root is the first step of every tree operation and makes the
// header current, so it lives here, above the page cache it fetches from.
CachedPage* PageFile::root_page() {
  const CorruptionWatch watch(*this);
  require_access(*this, Corruption::kRootAccessFailed);
  return current_root_page();
}

Access begin_access(PageFile& file, bool wait) {
  SharingState& s = file.sharing();
  // Asked without the latch: while a reading call is in flight the access
  // changes only in that call itself (enter_reading_call).
  if (s.current) return Access::kGranted;
  const std::lock_guard<FileLatch> latch(file.latch());
  if (s.current) return Access::kGranted;
  const CorruptionWatch watch(file);
  if (take_operation_lock(file, wait).failed()) return Access::kLockNotObtained;
  s.current = true;
  if (s.shared && s.read_mode) {
    s.slot_taken_at = steady_micros();
    s.lease_asked = false;
  }
  const FileHeader& copy = file.header();
  bool settled = !(file.in_update() && copy.journal_pending());
  // Nobody else can have changed the file. Reading calls may begin without
  // the latch once the header is current, not before.
  if (!s.shared && copy.valid() && settled) {
    open_to_reading_calls(file);
    return Access::kGranted;
  }
  const Access result = refresh_header(file);
  if (result != Access::kGranted) {
    leave_operation(file);
  } else {
    open_to_reading_calls(file);
  }
  return result;
}

void require_access(PageFile& file, Corruption call_site) {
  if (begin_access(file, true) != Access::kGranted) raise_corruption(call_site);
}

int end_access(PageFile& file) {
  const std::lock_guard<FileLatch> latch(file.latch());
  SharingState& s = file.sharing();
  int result = 0;
  if (s.changed && !s.group_member) result = commit(file);
  leave_operation(file);
  return result;
}

bool access_may_stay(PageFile& file) {
  const std::lock_guard<FileLatch> latch(file.latch());
  SharingState& s = file.sharing();
  if (!s.shared || !s.read_mode || !s.current) return true;
  if (!s.lease_asked) {
    s.lease_asked = true;
    s.lease_granted = lease_may_be_granted(file);
    s.lease_operations = 0;
  }
  if (!s.lease_granted) return false;
  // Reading the clock costs more than a step within a page, so only every
  // few operations look at it.
  if (++s.lease_operations % kLeaseClockEvery != 0) return true;
  const std::int64_t now = steady_micros();
  if (now - s.slot_taken_at < kReadLeaseMicros) return true;
  // Beside other reading calls in flight, giving the slot up drains them
  // all; while no commit can be waiting for it (the same two questions),
  // the lease starts again instead. A committer that comes meanwhile still
  // waits no more than one lease.
  if (calls_in_flight(s.reading_calls.load(std::memory_order_relaxed)) > 1 && lease_may_be_granted(file)) {
    s.slot_taken_at = now;
    return true;
  }
  return false;
}

void begin_read_run(PageFile& file) {
  const std::lock_guard<FileLatch> latch(file.latch());
  ++file.sharing().read_runs;
}

void end_read_run(PageFile& file) {
  const std::lock_guard<FileLatch> latch(file.latch());
  SharingState& s = file.sharing();
  if (s.read_runs == 0 || --s.read_runs != 0) return;
  // Only a reading access is kept by a run; anything else ends as it did.
  if (!s.shared || !s.read_mode || s.changed) return;
  // Ended between calls: a reading call of another thread in flight still
  // reads under the access, and the last one to end gives it up.
  if (close_to_reading_calls(file, 0)) leave_operation(file);
}

bool read_run_may_stay(PageFile& file) {
  const std::lock_guard<FileLatch> latch(file.latch());
  const SharingState& s = file.sharing();
  if (s.read_runs == 0 || !s.shared || !s.read_mode || !s.current || s.changed) return false;
  return access_may_stay(file);
}

void enter_reading_call(PageFile& file) {
  SharingState& s = file.sharing();
  std::uint32_t word = s.reading_calls.load(std::memory_order_relaxed);
  while ((word & kReadingClosed) == 0) {
    if (s.reading_calls.compare_exchange_weak(word, word + 1, std::memory_order_acquire, std::memory_order_relaxed)) {
      return;
    }
  }
  std::unique_lock<FileLatch> latch(file.latch());
  // The calls waited for are short: yielding serves better than sleeping
  // until the last one wakes everyone.
  while (s.draining || (!s.current && calls_in_flight(s.reading_calls.load(std::memory_order_relaxed)) != 0)) {
    latch.unlock();
    std::this_thread::yield();
    latch.lock();
  }
  s.reading_calls.fetch_add(1, std::memory_order_relaxed);
  // Begun here, before the call reads anything, so that the header is made
  // current while no other call is in flight. One that fails is met again
  // by the call's own first access.
  if (s.current) return;
  try {
    static_cast<void>(begin_access(file, true));
  } catch (...) {
    s.reading_calls.fetch_sub(1, std::memory_order_relaxed);
    throw;
  }
}

void leave_reading_call(PageFile& file) {
  SharingState& s = file.sharing();
  const std::uint32_t word = s.reading_calls.fetch_sub(1, std::memory_order_acq_rel);
  // Only the last call out of a closed file has anything to finish.
  if ((word & kReadingClosed) == 0 || calls_in_flight(word) != 1) return;
  const std::lock_guard<FileLatch> latch(file.latch());
  if (calls_in_flight(s.reading_calls.load(std::memory_order_relaxed)) != 0) return;
  if (s.draining) {
    s.draining = false;
    leave_operation(file);
  }
  if (s.trim_waits) {
    s.trim_waits = false;
    file.cache().trim();
  }
  open_to_reading_calls(file);
}

void begin_update(PageFile& file) {
  if (file.corruption_met() != 0) raise_corruption(Corruption::kUpdateAfterCorruption);
  SharingState& s = file.sharing();
  // In read mode nothing has changed, so ending the access commits nothing.
  if (s.read_mode) static_cast<void>(end_access(file));
  s.read_mode = false;
}

int end_update(PageFile& file) {
  SharingState& s = file.sharing();
  if (s.group_member) return 0;
  int result = end_access(file);
  // Written only when it changes: reading calls of other threads read it.
  if (!s.read_mode) s.read_mode = true;
  return result;
}

int open_page_file(PageFile& file, const char* name, unsigned flags,
                   const char* owner_password) {
  SharingState& s = file.sharing();
  file.forget_corruption();
  file.forget_disk_header();
  s.read_mode = true;
  s.shared = (flags & kOpenShareMask) == kOpenShared;
  s.deny_write = (flags & kOpenShareMask) == kOpenDenyWrite;
  s.read_write = (flags & kOpenAccessMask) != 0;
  const platform::OsError error = file.os_file().open(name, flags, owner_password);
  if (error.failed()) return host::to_int(host::host_error_of(error));
  const Access access = begin_access(file, true);
  s.header_valid = access == Access::kGranted;
  if (s.header_valid) return 0;
  file.os_file().close();
  return host::to_int(access == Access::kNotADataFile ? host::HostError::kNotADataFile
                                                      : host::HostError::kAccessDenied);
}

int close_page_file(PageFile& file) {
  int result = end_access(file);
  int again = commit(file);
  if (result == 0) result = again;
  file.drop_all();
  file.clear_redirections();
  file.forget_disk_header();
  file.os_file().close();
  file.forget_corruption();
  return result;
}

}  // namespace vlr::pagefile
