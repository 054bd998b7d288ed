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

namespace vlr::pagefile {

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
// reader slot, and every commit, by a process sharing the file or holding
// it deny-write, takes all reader slots before it writes anything. A caller
// that brackets a run of reading operations (the host's stream, which
// defers the end of each one, or a read run below) may keep the slot from
// one operation to the next, so that they take no lock and read no header:
// while the slot is held nobody can commit, so the header copy and every
// cached page stay what the file holds, and nothing the run reads is torn
// or stale. Keeping the slot is therefore always sound; what the lease
// bounds is how long another process's commit waits for it.
//
// The slot is given up kReadLeaseMicros after it was taken (the end of
// every kLeaseClockEvery-th operation looks at the clock; no thread or
// timer is involved), at this process's next update, when the bracket ends
// and at close. The next operation takes it again at once, and a committer
// that polls for the slots would seldom find that gap; so a lease is granted
// only while no commit can be waiting unseen:
// - no other handle holds the writer lock. A process sharing the file takes
//   it before its first change and keeps it to the end of its commit, whose
//   wait for the reader slots comes after (the lock order), so a process
//   that is about to commit shows it;
// - and, in a file this process opened read-only, no other handle opened it
//   denying writes. Such a holder, opened for writing and denying it to
//   others, changes the file without the writer lock and takes the reader
//   slots only at its commit, so nothing shows beforehand. In a file opened
//   for reading and writing it cannot exist: its open and ours exclude each
//   other.
// A refused lease is not asked again for kReadLeaseMicros: meanwhile each
// operation gives its slot up at its end, and a waiting committer finds it
// free between two of them, as it would without any bracket. A process
// that stops calling inside a host stream keeps the slot until its next
// operation, its flush or its close, as a process streaming changes keeps
// the writer lock; the library's walks end their runs before they return.
constexpr std::int64_t kReadLeaseMicros = 2000;
constexpr std::uint32_t kLeaseClockEvery = 8;

// Whether the access of an operation that just ended may stay for the next
// one: always for a file that is not shared (it holds no lock between
// operations) and for an update (its changes wait for their commit); for a
// shared file reading, while its lease lasts.
[[nodiscard]] bool access_may_stay(PageFile& file);

// Read runs: the reading operations between begin_read_run and
// end_read_run (a walk of the library reading its next records, a lookup
// with its memos) may keep the access from one to the next while the lease
// lasts, without a stream. Runs nest; the end of the outermost one gives up
// the reader slot the run kept. A run never spans the caller's own code, so
// the slot is never held while nobody calls.
void begin_read_run(PageFile& file);
void end_read_run(PageFile& file);
// Whether the operation that just ended may keep its access for the next
// one of its read run: a shared file reading, with nothing changed, inside
// a run, while its lease lasts. Files not shared never keep it this way.
[[nodiscard]] bool read_run_may_stay(PageFile& file);

// Reading calls of threads that run at once. A thread that reads a file
// only being read, beside other threads doing so, brackets each call with
// these (the library does, api/drivercalls.h); a read run may begin and end
// between its calls. The calls in flight share
// one access, that is this process's one reader slot and the header copy
// made current by the first of them. An end of access or of a read run
// that would give up the slot while other calls are in flight waits for
// the last of them to end, and no call begins meanwhile: so no call reads
// without the slot, the lease still bounds how long a committer waits (by
// one call more), and the header and the cache change only while no call
// is in flight. Past the cache's ceiling the trim waits the same way. A
// lease that ends while other calls are in flight starts again when it
// would be granted anew, rather than draining them all.
void enter_reading_call(PageFile& file);
void leave_reading_call(PageFile& file);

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

}  // namespace vlr::pagefile
