// The integrity check of a data file as the driver's readers see it, and an
// in-order reader of its records. Both read the file under the sharing
// protocol: the file is opened shared for reading and this process's reader
// slot is held from the first read to the last, so no other process can
// commit while the check runs (a commit waits for every reader slot) and
// writers elsewhere never show up as damage. A pending journal is taken the
// way the next update will settle it, forward through its copies or back to
// the old header, and the state after that settling is what is checked;
// nothing is ever written.
//
// The blocks themselves are read from the file, not through the page cache:
// every region must hold whole pages in class order, every placed block
// must decode with its stored length matching its block and 0xB0 padding
// after it, the tree over the blocks must keep the rules of
// tree/treecheck.h, and every placed page must be reached from the root
// exactly once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pagefile/pagefile.h"
#include "pagefile/storedrecord.h"
#include "tree/treecheck.h"

namespace vlr::tree {

// What the check made of the journal the header names.
enum class JournalState {
  kNone,      // no journal is pending
  kForward,   // the commit was completed: its copies are the file's pages
  kBack,      // its transaction never reached its commit point: the old header stands
  kDamaged,   // it cannot be replayed; the driver rolls it back
};

struct PendingJournal {
  JournalState state = JournalState::kNone;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::string damage;  // kDamaged: why
};

// "journal pending: the next update will roll it forward" and the like;
// empty when no journal is pending.
std::string describe(const PendingJournal& journal);

struct FileCheck {
  // Why the file is not a data file at all; empty for a data file.
  std::string not_a_data_file;
  PendingJournal journal;
  // Faults of the header and its regions.
  std::vector<std::string> header_problems;
  // Faults of pages and of the tree over them.
  TreeCheck tree;
  std::uint32_t placed_pages = 0;

  bool ok() const {
    return not_a_data_file.empty() && journal.state != JournalState::kDamaged &&
           header_problems.empty() && tree.problems.empty();
  }
};

// Why a file that opens but shows no header signature is not a data file;
// an enciphered file opened without its owner password reads so too.
inline constexpr char kNoSignature[] = "no signature";
// Why a file too short for a header, that is not a new one, is not a data file.
inline constexpr char kShorterThanAHeader[] = "shorter than a header";

// Why path cannot hold a data file, judged before opening it: missing or
// not a regular file. Empty when it may; whether its bytes make a data
// file (an empty file does: a new one) is the open's to say.
std::string data_file_problem(const char* path);

// The access a check opens a file with: reading only, shared with everyone.
constexpr unsigned kCheckAccess = 0x40;

// Opens path for a check (kCheckAccess), leaving it current: the reader
// slot is held until the caller ends the access. Answers 0 or the open's
// host error (36: not a data file, or a wrong owner password).
[[nodiscard]] int open_for_check(pagefile::PageFile& file, const char* path, const char* owner_password);

// Checks the file that `file` has open for a check. The file stays
// current, its reader slot held, so the caller can go on reading exactly
// the state that was checked. A corruption met on the way is a problem of
// the check, not an unwinding.
FileCheck check_open_file(pagefile::PageFile& file);

// Opens path for a check, checks it and closes it.
FileCheck check_data_file(const char* path, const char* owner_password = nullptr);

struct RecordWalk {
  std::string not_a_data_file;  // why the file is not a data file; empty for one
  std::string error;            // what kept the walk from completing; empty when it did
};

// Calls visit for every record of the file's tree in key order, beginning at
// the first record whose key is not below `from` (nullptr: the first record
// after the minimum record, which is never shown), until visit answers false.
RecordWalk read_data_file_records(const char* path, const pagefile::StoredRecord* from,
                                  const std::function<bool(const pagefile::StoredRecord&)>& visit,
                                  const char* owner_password = nullptr);

}  // namespace vlr::tree
