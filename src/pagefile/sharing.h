// Sharing one data file between processes. Processes never talk to each
// other: they coordinate only through the byte-range locks of the lock area
// and the change counter in the header. Every operation that touches the
// record tree is bracketed by begin_access/end_access; updates are bracketed
// by begin_update/end_update. Between operations a process holds no lock
// except the numbered (table and record) locks.
#pragma once

#include <cstdint>

#include "host/hosterror.h"

namespace vlr {

class PageFile;

// The per-process sharing and commit state of one PageFile.
struct SharingState {
  bool shared = false;        // opened letting others read and write: reader/writer locks are used
  bool deny_write = false;    // opened letting others only read
  bool read_mode = false;     // no update in progress
  bool current = false;       // begin_access validated the header copy for this operation
  bool readers_held = false;  // this process holds every reader slot (during a commit)
  bool header_valid = false;  // the open read a valid header
  bool changed = false;       // tree, regions or header copy differ from the file
  bool group_member = false;  // the file belongs to the CommitGroup
  PageFile* next_member = nullptr;  // next file in the CommitGroup's member list
  // The logical end before the running commit: pages whose home lies below
  // it go through the journal, pages beyond it are written home directly.
  std::uint32_t old_end = 0;
};

// What begin_access found.
enum class Access : int {
  kGranted = 0,
  kNotADataFile = 1,     // the header is short or has no signature
  kLockNotObtained = 5,  // the operation's lock could not be taken
};

// Deprecated: host::HostError::kNotADataFile. Kept for callers not yet
// converted.
constexpr int kHostErrorNotADataFile = host::to_int(host::HostError::kNotADataFile);

// Makes the header copy current for one operation: takes this process's
// reader slot (read mode) or the writer lock (updating) of a shared file and
// re-reads the header unless nobody else can have changed it. If another
// process committed, the cache is dropped and a pending journal is settled.
Access begin_access(PageFile& file, bool wait);
// Commits pending changes of a file that is not a group member, then drops
// the lock begin_access took. Answers the commit's result, a host error
// number (see commit.h).
int end_access(PageFile& file);
// Leaves read mode: until end_update each operation holds the writer lock.
void begin_update(PageFile& file);
// Ends access and returns to read mode; a group member's update ends with
// the group commit instead. Answers what end_access answers.
int end_update(PageFile& file);

// Commit exclusion: every reader slot at once, waiting for every reader to
// leave its operation. Only files opened shared or deny-write take them.
// Answers 0 or the host's number for the failure.
[[nodiscard]] int take_all_readers(PageFile& file);
[[nodiscard]] platform::OsError lock_all_readers(PageFile& file);
void release_all_readers(PageFile& file);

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

// Forgets all changes: the header copy is invalidated so the next access
// reads it again, the cache is dropped and every lock of the operation goes.
void abandon(PageFile& file);

// Opens the data file and validates its header (an empty file becomes a new
// data file). Returns 0 or a host error number: 36 for a file that is not a
// data file, else the host's number for the operating system's failure. A
// successful open leaves the file current, holding the lock begin_access
// took, until end_access.
[[nodiscard]] int open_page_file(PageFile& file, const char* name, unsigned flags,
                                 const char* owner_password);
// Commits what is pending, drops the cache and the journal redirections and
// closes the operating-system file. Answers the first commit error, if any.
int close_page_file(PageFile& file);

}  // namespace vlr
