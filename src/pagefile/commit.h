// Committing the changes of one data file. Changes live in memory (changed
// pages, region bounds, header counters) until the commit, which must leave
// the file wholly old or wholly new even if the process dies half-way:
//
// Phase 1 packs and places the changed pages, appends a copy of every page
// that overwrites live data (and, last, of the new header) to a journal
// beyond both the old and the new logical end, flushes, and only then arms
// the journal by writing the old header naming it. From that moment the
// commit cannot be lost. Phase 2 copies the pages home, writes the new
// header, and resets the journal.
#pragma once

#include "platform/oserror.h"

namespace vlr::pagefile {

class PageFile;

// Phase 1 then phase 2. Nothing happens for a group member (its group
// commits it) or a file without changes; a file whose open did not read a
// valid header abandons its changes, and so does a file that met a
// corruption since it was opened, answering 90 (data corruption found).
// Answers 0 or the host's number for the operating system's failure; after
// an error the file is as it was before the commit and the changes are gone.
[[nodiscard]] int commit(PageFile& file);

// The two phases apart, for the group commit, which arms every member
// before any of them passes the commit point.
[[nodiscard]] platform::OsError commit_phase1(PageFile& file);
void commit_phase2(PageFile& file);

// Rolls back a member whose phase 1 succeeded but whose group did not reach
// its commit point: the armed journal is reset, the changes forgotten.
// Answers the reset's error, if any: the journal then stays armed.
[[nodiscard]] platform::OsError roll_back_armed(PageFile& file);

}  // namespace vlr::pagefile
