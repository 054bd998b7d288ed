// Sharing one data file between processes. Processes never talk to each
// other: they coordinate only through the byte-range locks of the lock area
// (pagefile/locking.h) and the change counter in the header. Every operation
// that touches the record tree is bracketed by begin_access/end_access;
// updates are bracketed by begin_update/end_update (pagefile/accessguard.h
// holds both brackets as scopes). Between operations a process holds no lock
// except the numbered (table and record) locks.
//
// This is the top of the page file: it opens and closes files, commits at
// the end of an access (pagefile/commit.h) and settles a journal another
// process left pending (pagefile/journal.h); neither calls back up here.
#pragma once

#include <cstdint>

#include "host/hosterror.h"
#include "pagefile/corruption_numbers.h"
#include "pagefile/locking.h"
#include "pagefile/sharingstate.h"

namespace vlr {

class PageFile;

// What begin_access found.
enum class Access : int {
  kGranted = 0,
  kNotADataFile = 1,     // the header is short or has no signature
  kLockNotObtained = 5,  // the operation's lock could not be taken
};

// Makes the header copy current for one operation: takes this process's
// reader slot (read mode) or the writer lock (updating) of a shared file and
// re-reads the header unless nobody else can have changed it. If another
// process committed, the cache is dropped and a pending journal is settled.
Access begin_access(PageFile& file, bool wait);
// begin_access, waiting, for an operation that cannot go on without the
// header: failing is corruption `call_site`, the number of the caller.
void require_access(PageFile& file, Corruption call_site);
// Commits pending changes of a file that is not a group member, then drops
// the lock begin_access took. Answers the commit's result, a host error
// number (see commit.h).
int end_access(PageFile& file);
// Leaves read mode: until end_update each operation holds the writer lock.
// A file that met a corruption since it was opened refuses: corruption 2403
// (PageFile::corruption_met tells beforehand).
void begin_update(PageFile& file);
// Ends access and returns to read mode; a group member's update ends with
// the group commit instead. Answers what end_access answers.
int end_update(PageFile& file);

// Read leases. A shared file's reading operation holds this process's
// reader slot, and another process's commit waits until no reader holds
// one. A caller that brackets a run of operations (the host's stream, which
// defers the end of each one) may keep the slot from one reading operation
// to the next, so that they take no lock and read no header: nobody can
// commit while it is held. The lease is bounded so that no commit waits
// long for it: it ends kReadLeaseMicros after the slot was taken (the end of
// every kLeaseClockEvery-th operation looks at the clock), at this
// process's next update, when the bracket ends and at close. It is granted
// only while no other handle holds the writer lock, since a process holding
// it is updating and will wait for the slot when it commits; and only in a
// file opened for reading and writing, where no other process can hold the
// file deny-write and commit without taking the writer lock first. A
// process that stops calling inside its bracket keeps the slot until its
// next operation, its flush or its close, as a process streaming changes
// keeps the writer lock.
constexpr std::int64_t kReadLeaseMicros = 2000;
constexpr std::uint32_t kLeaseClockEvery = 8;

// Whether the access of an operation that just ended may stay for the next
// one: always for a file that is not shared (it holds no lock between
// operations) and for an update (its changes wait for their commit); for a
// shared file reading, while its lease lasts.
[[nodiscard]] bool access_may_stay(PageFile& file);

// Opens the data file and validates its header (an empty file becomes a new
// data file). Returns 0 or a host error number: 36 for a file that is not a
// data file, else the host's number for the operating system's failure. A
// successful open leaves the file current, holding the lock begin_access
// took, until end_access.
[[nodiscard]] int open_page_file(PageFile& file, const char* name, unsigned flags,
                                 const char* owner_password);
// Commits what is pending, drops the cache and the journal redirections and
// closes the operating-system file, which then takes updates again when it
// is opened. Answers the first commit error, if any.
int close_page_file(PageFile& file);

}  // namespace vlr
