#include "pagefile/locking.h"

#include "host/hosterror.h"
#include "pagefile/osfile.h"
#include "pagefile/pagefile.h"

namespace vlr::pagefile {
namespace {

using platform::OsError;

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
  SharingState& s = file.sharing();
  if (!s.current) return;
  s.current = false;
  // Without the writer lock another process may commit to a shared file.
  if (s.shared) file.forget_disk_header();
  release_operation_lock(file);
}

OsError lock_all_readers(PageFile& file) {
  SharingState& s = file.sharing();
  if (s.readers_held) return OsError();
  const OsError error = file.os_file().lock(0, kLockAllReaderSlots, true);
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
  if (!file.sharing().deny_write) return;
  held_ = taken_ = file.os_file().lock(0, kLockWriter, true).ok();
}

DenyWriteLock::~DenyWriteLock() {
  if (taken_) file_.os_file().unlock(0, kLockWriter);
}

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
  leave_operation(file);
  release_all_readers(file);
}

}  // namespace vlr::pagefile
