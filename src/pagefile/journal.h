// The redo journal. A commit appends copies of the pages it rewrites, and
// last a copy of the new header, beyond the file's logical end; the header on
// disk then names the journal (journal start != journal end) until every copy
// has reached its home. Whoever finds a pending journal settles it: forward
// when the commit was completed, back when its transaction never reached
// its commit point.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/oserror.h"

namespace vlr::pagefile {

class FileHeader;
class OsFile;
class PageFile;

// Every journal block begins like a page: its home offset, then its stored
// length; the block takes that length rounded up to whole 256-byte units.
constexpr unsigned kJournalHomeAt = 0;
constexpr unsigned kJournalLengthAt = 4;
// Each step of a walk reads this much first: enough for the header block.
constexpr std::uint32_t kJournalProbeBytes = 512;

struct JournalBlock {
  std::uint32_t home;    // where the block belongs
  std::uint32_t at;      // where the journal holds it
  std::uint32_t length;  // its length in the journal
};

// Walks the journal in [start, end). Answers false if it is damaged: a
// short read, or a block that does not fit the journal's bounds.
[[nodiscard]] bool walk_journal(OsFile& file, std::uint32_t start, std::uint32_t end,
                  std::vector<JournalBlock>& blocks);

// Copies every journal block to its home. Answers false when the walk finds
// the journal damaged; write errors stay in the OsFile.
[[nodiscard]] bool copy_journal_home(OsFile& file, std::uint32_t start, std::uint32_t end);

// Marks the journal settled: flushes, reads the header back, sets journal
// start and end both to the logical end, raises the change counter by one,
// writes it and flushes. Answers the first write or flush error, if any.
// `written` receives the header as written. A caller that has just written
// the header itself gives it as `on_disk`, which stands for the read.
[[nodiscard]] platform::OsError reset_journal(OsFile& file, FileHeader& written,
                                              const FileHeader* on_disk = nullptr);

// Whether the commit that left the pending journal passed its commit point.
// It is asked while the file reads through the journal's redirections, so
// it can look at the commit's own records; sharing.h provides the answer,
// which may open the transaction control file the commit names.
using CommitCompleted = bool (*)(PageFile& file);

// Settles the pending journal named by the header copy that was just read
// (see the top of this file): builds the page redirections, asks `completed`
// whether to go forward or back, and lets an updating process copy the
// journal home or reset it. A process in read mode leaves the file as it is
// and, going forward, reads through the redirections.
void settle_journal(PageFile& file, CommitCompleted completed);

}  // namespace vlr::pagefile
