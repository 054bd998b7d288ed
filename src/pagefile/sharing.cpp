#include "pagefile/sharing.h"

#include "pagefile/commit.h"
#include "pagefile/fileheader.h"
#include "pagefile/journal.h"
#include "pagefile/osfile.h"
#include "pagefile/pagefile.h"

namespace vlr {
namespace {

// The lock a shared file holds during one operation.
int operation_lock_mode(const SharingState& s) { return s.read_mode ? kLockReaderSlot : kLockWriter; }

void release_operation_lock(PageFile& file) {
  SharingState& s = file.sharing();
  if (s.shared) file.os_file().unlock(0, operation_lock_mode(s));
}

// Reads the header and takes it when the file moved on since the copy was
// taken (or the copy is not valid), dropping every cached page and settling
// a pending journal.
Access refresh_header(PageFile& file) {
  FileHeader read;
  HeaderRead result = read_file_header(file.os_file(), read);
  if (result == HeaderRead::kNotDataFile) return Access::kNotADataFile;
  FileHeader& copy = file.header();
  // A journal that a reader left in place must be settled before this
  // process changes anything: its pages would be overwritten by the commit.
  bool unsettled = file.in_update() && copy.journal_pending();
  if (!header_moved_on(copy, read) && !unsettled) return Access::kGranted;
  file.drop_all();
  file.clear_redirections();
  copy = read;
  if (copy.journal_pending()) settle_journal(file);
  return Access::kGranted;
}

}  // namespace

Access begin_access(PageFile& file, bool wait) {
  SharingState& s = file.sharing();
  if (s.current) return Access::kGranted;
  if (s.shared && file.os_file().lock(0, operation_lock_mode(s), wait).failed()) {
    return Access::kLockNotObtained;
  }
  s.current = true;
  const FileHeader& copy = file.header();
  bool settled = !(file.in_update() && copy.journal_pending());
  // Nobody else can have changed the file.
  if (!s.shared && copy.valid() && settled) return Access::kGranted;
  const Access result = refresh_header(file);
  if (result != Access::kGranted) {
    s.current = false;
    release_operation_lock(file);
  }
  return result;
}

int end_access(PageFile& file) {
  SharingState& s = file.sharing();
  int result = 0;
  if (s.changed && !s.group_member) result = commit(file);
  if (s.current) {
    s.current = false;
    release_operation_lock(file);
  }
  return result;
}

void begin_update(PageFile& file) {
  SharingState& s = file.sharing();
  if (s.read_mode) end_access(file);
  s.read_mode = false;
}

int end_update(PageFile& file) {
  SharingState& s = file.sharing();
  if (s.group_member) return 0;
  int result = end_access(file);
  s.read_mode = true;
  return result;
}

platform::OsError lock_all_readers(PageFile& file) {
  SharingState& s = file.sharing();
  if (s.readers_held) return platform::OsError();
  const platform::OsError error = file.os_file().lock(0, kLockAllReaderSlots, true);
  if (error.ok()) s.readers_held = true;
  return error;
}

int take_all_readers(PageFile& file) { return host::to_int(host::host_error_of(lock_all_readers(file))); }

void release_all_readers(PageFile& file) {
  SharingState& s = file.sharing();
  if (!s.readers_held) return;
  file.os_file().unlock(0, kLockAllReaderSlots);
  s.readers_held = false;
}

int lock_numbered(PageFile& file, std::uint32_t number) {
  return host::to_int(host::host_error_of(file.os_file().lock(number, kLockWriter, false)));
}

void unlock_numbered(PageFile& file, std::uint32_t number) {
  file.os_file().unlock(number, kLockWriter);
}

void release_everything(PageFile& file, std::uint32_t numbered_lock) {
  SharingState& s = file.sharing();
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
  SharingState& s = file.sharing();
  s.changed = false;
  file.header().invalidate();
  file.drop_all();
  file.clear_redirections();
  end_access(file);
  release_all_readers(file);
}

int open_page_file(PageFile& file, const char* name, unsigned flags,
                   const char* owner_password) {
  SharingState& s = file.sharing();
  s.read_mode = true;
  s.shared = (flags & kOpenShareMask) == kOpenShared;
  s.deny_write = (flags & kOpenShareMask) == kOpenDenyWrite;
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
  file.os_file().close();
  return result;
}

}  // namespace vlr
