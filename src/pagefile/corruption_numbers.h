// The numbers of the checks that the page file and the record tree make as
// they go. A failed check is reported as data corruption with its number,
// which reaches the host as the file error's code: the numbers are part of
// what programs and people see, so they never change. Each name says what
// the check found; where one number guards several call sites, the sites
// share its name.
#pragma once

namespace vlr::pagefile {

enum class Corruption : int {
  // Writing through a cursor while the file is not updating, and the header
  // that could not be made current for it.
  kCursorWriteOutsideUpdate = 231,
  kCursorWriteAccessFailed = 232,
  // The header could not be made current to find a cursor's record again.
  kRefindAccessFailed = 256,
  // A record's parent link does not lead back to it.
  kParentLinkBroken = 300,
  // Deleting or changing through a cursor while the file is not updating.
  kCursorChangeOutsideUpdate = 337,
  // Run-length unpacking: a literal run, or a repeat, passes the expected length.
  kLiteralRunPastEnd = 522,
  kRepeatRunPastEnd = 530,
  // Inserting a record whose key is already present.
  kDuplicateKey = 706,
  // Deleting a record that is not where its key leads.
  kRecordNotInTree = 780,
  // A record longer than a page can hold.
  kRecordTooLong = 824,
  // The header could not be made current to fetch the root page.
  kRootAccessFailed = 1013,
  // The header could not be made current to cut the file at its end.
  kTruncateAccessFailed = 1143,
  // Issuing a record or table number while not updating, or without a
  // current header.
  kNumberOutsideUpdate = 1163,
  kNumberAccessFailed = 1164,
  // The number counter cannot go on.
  kNumberCounterFull = 1173,
  // Inserting, or deleting, while the file is not updating.
  kInsertOutsideUpdate = 1194,
  kDeleteOutsideUpdate = 1203,
  // A page that must split holds at most one record.
  kSplitTooFewRecords = 1364,
  // A page's stored length does not fit its region's block size.
  kStoredLengthMismatch = 1477,
  // A page's records do not end exactly at its unpacked length.
  kRecordsMisfit = 1602,
  // A page's unpacked length exceeds its accounted size.
  kUnpackedBeyondAccounted = 1659,
  // A page too large for the largest block.
  kPageTooLarge = 1678,
  // A page reference that lies in no region.
  kRefInNoRegion = 1735,
  // A region asked to open more room above it than its own size class.
  kRegionRoomTooLarge = 1781,
  // A page being moved holds no record by which its parent can be found.
  kMovedPageEmpty = 1891,
  // The search for a moved page's parent entry reached a leaf.
  kParentEntryMissing = 1894,
  // A descent found an internal page that offers no way down, or a child
  // whose level is not one below its parent's: the way down broke, as it
  // does when the search for a parent entry reaches a leaf.
  kBrokenDescent = 1894,
  // A page or header was read short.
  kShortRead = 2172,
  // More transaction control files in one group than it can name.
  kTooManyTcfs = 2183,
  // A read, or a write, whose length is not a whole number of blocks.
  kReadNotBlockMultiple = 2272,
  kWriteNotBlockMultiple = 2286,
  // The operating system's read failed.
  kReadFailed = 2277,
  // A lock, or an unlock, that names both a numbered lock and a slot mode.
  kLockNamesNumberAndMode = 2328,
  kUnlockNamesNumberAndMode = 2352,
  // The operating system's seek failed, or reached another offset.
  kSeekFailed = 2341,

  // Checks of this driver's own beyond those above, numbered apart from them.
  // A step of a walk in key order that does not move past the record it
  // started from: a damaged page would make the walk go round for ever.
  kStepNotForward = 2401,
  // A page reached a second time on one way down the tree.
  kPageReachedTwice = 2402,
  // Updating a file in which a corruption was found since it was opened.
  kUpdateAfterCorruption = 2403,
  // A BLOB whose stored length is more than its pieces can hold (piece
  // numbers are two bytes): reading it would take memory for nothing.
  kBlobBeyondPieces = 2404,
  // A page read from the file whose block names another home than the one
  // it was read for: pages that traded places, or a block written astray.
  kPageNotAtItsHome = 2405,
  // A commit found the file shorter than the end its header gives: cut by
  // someone else, its last pages are gone, and what this process would
  // write beyond the cut would leave zeros where they were.
  kFileCutShort = 2406,
};

constexpr int to_int(Corruption number) { return static_cast<int>(number); }

// Whether a failed check shows the data file itself damaged, rather than a
// request its caller may not make (a change outside an update, a record or
// a read of an impossible size, a group too large) or the refusal that
// follows damage found earlier.
constexpr bool shows_damage(int number) {
  switch (static_cast<Corruption>(number)) {
    case Corruption::kCursorWriteOutsideUpdate:
    case Corruption::kCursorChangeOutsideUpdate:
    case Corruption::kRecordTooLong:
    case Corruption::kNumberOutsideUpdate:
    case Corruption::kInsertOutsideUpdate:
    case Corruption::kDeleteOutsideUpdate:
    case Corruption::kTooManyTcfs:
    case Corruption::kReadNotBlockMultiple:
    case Corruption::kWriteNotBlockMultiple:
    case Corruption::kLockNamesNumberAndMode:
    case Corruption::kUnlockNamesNumberAndMode:
    case Corruption::kUpdateAfterCorruption:
      return false;
    default:
      return true;
  }
}

}  // namespace vlr::pagefile
