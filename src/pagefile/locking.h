// The byte-range locks one process takes on a data file it shares, and
// letting go of them. A shared file's operation holds this process's reader
// slot while reading or the writer lock while updating; a commit holds every
// reader slot; the host's table locks and record holds are numbered locks.
// Between operations a process holds nothing but its numbered locks.
#pragma once

#include <cstdint>

#include "platform/oserror.h"

namespace vlr::pagefile {

class PageFile;

// The lock of one operation on a shared file: the reader slot in read mode,
// the writer lock while updating. Files not opened shared take none.
[[nodiscard]] platform::OsError take_operation_lock(PageFile& file, bool wait);
void release_operation_lock(PageFile& file);

// Ends the operation's hold on the file without committing anything: the
// header copy is no longer current and the operation's lock goes.
void leave_operation(PageFile& file);

// Under the file's latch. Closes the file to reading calls that begin
// without the latch (sharing.h) when no more than own calls are in flight
// (own: 1 for a reading call's own, 0 between calls), and answers true; with
// more, the access drains instead: false.
bool close_to_reading_calls(PageFile& file, std::uint32_t own);
// The same, but with more calls in flight it changes nothing: false.
bool close_to_reading_calls_if(PageFile& file, std::uint32_t own);
// Opens it again while the access is current and not draining.
void open_to_reading_calls(PageFile& file);

// Commit exclusion: every reader slot at once, waiting for every reader to
// leave its operation. Only files opened shared or deny-write take them.
[[nodiscard]] platform::OsError lock_all_readers(PageFile& file);
// As lock_all_readers; answers 0 or the host's number for the failure.
[[nodiscard]] int take_all_readers(PageFile& file);
void release_all_readers(PageFile& file);

// The writer lock held for the life of a scope, when the file is opened
// deny-write: a process settling another's journal there must keep other
// updaters out. A shared updating file holds it already, through its
// operation lock; other files need none.
class DenyWriteLock {
 public:
  explicit DenyWriteLock(PageFile& file);
  ~DenyWriteLock();
  DenyWriteLock(const DenyWriteLock&) = delete;
  DenyWriteLock& operator=(const DenyWriteLock&) = delete;
  // Whether the scope may go on: the lock is held, or none is needed.
  bool held() const { return held_; }

 private:
  PageFile& file_;
  bool taken_ = false;
  bool held_ = true;
};

// Numbered locks carry the host's explicit locks, never waiting: a table
// lock is number (table number + 1), a record hold (record number + 1).
// Answers 0 or the host's number for the failure.
[[nodiscard]] int lock_numbered(PageFile& file, std::uint32_t number);
void unlock_numbered(PageFile& file, std::uint32_t number);
constexpr std::uint32_t table_lock_number(std::uint32_t table) { return table + 1; }
constexpr std::uint32_t record_lock_number(std::uint32_t record) { return record + 1; }

// When a table closes: the writer lock, this process's reader slot, every
// reader slot and the table's numbered lock (0: none) are released.
void release_everything(PageFile& file, std::uint32_t numbered_lock);

// Forgets all changes and lets go of what the update held: the header copy
// is invalidated so the next access reads it again, the cache and the
// journal redirections are dropped, the operation ends and every reader
// slot goes.
void abandon(PageFile& file);

}  // namespace vlr::pagefile
