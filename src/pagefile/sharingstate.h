// What one process knows about how it shares an open data file with others:
// how it was opened, whether it is updating and inside an operation, which
// locks of a commit it holds, and whether it has changes to commit. The
// PageFile owns it; sharing.h and locking.h act on it.
#pragma once

#include <atomic>
#include <cstdint>

namespace vlr::pagefile {

class PageFile;

constexpr std::uint32_t kReadingClosed = 0x80000000u;
inline std::uint32_t calls_in_flight(std::uint32_t word) { return word & ~kReadingClosed; }

struct SharingState {
  bool shared = false;        // opened letting others read and write: reader/writer locks are used
  bool deny_write = false;    // opened letting others only read
  bool read_mode = false;     // no update in progress
  bool current = false;       // begin_access validated the header copy for this operation
  bool readers_held = false;  // this process holds every reader slot (during a commit)
  bool header_valid = false;  // the open read a valid header
  bool changed = false;       // tree, regions or header copy differ from the file
  bool group_member = false;  // the file belongs to the CommitGroup
  bool read_write = false;    // opened for reading and writing
  // A read lease (sharing.h): when this process last took its reader slot,
  // in the steady clock's microseconds, and whether the slot may be kept
  // past the operation that took it (asked once per taking).
  std::int64_t slot_taken_at = 0;
  bool lease_asked = false;
  bool lease_granted = false;
  std::uint32_t lease_operations = 0;  // operations ended under the lease
  std::int64_t lease_refused_at = 0;   // when a lease was last refused, in microseconds
  std::uint32_t read_runs = 0;         // read runs open (sharing.h), nested
  // Reading calls of threads that run at once (sharing.h): how many are in
  // flight, with kReadingClosed while none may begin without the file's
  // latch (the access is not current, or is draining: to go when the last
  // call ends); whether it drains; whether the clean pages wait for a trim
  // then. A call begins and ends by one change of the word while it is
  // open, under the latch otherwise.
  std::atomic<std::uint32_t> reading_calls{kReadingClosed};
  bool draining = false;
  bool trim_waits = false;
  PageFile* next_member = nullptr;  // next file in the CommitGroup's member list
  // The logical end before the running commit: pages whose home lies below
  // it go through the journal, pages beyond it are written home directly.
  std::uint32_t old_end = 0;
};

}  // namespace vlr::pagefile
