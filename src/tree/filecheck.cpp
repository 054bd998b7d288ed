/*
 * Checks a data file block by block from disk, without going through the page cache, and gathers
 * what it finds as problems instead of giving up at the first. The journal is inspected first,
 * because the copies it yields decide where DiskPages reads a block from. check_tree then walks
 * the pages that DiskPages loads, and the pages it reached are compared with those the header's
 * regions place. A second way in hands the records themselves to a visitor, in key order, through
 * the same DiskPages, but ends at the first page that does not load.
 */
#include "tree/filecheck.h"

#include <exception>
#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "pagefile/bytecoding.h"
#include "pagefile/corruption.h"
#include "pagefile/fileheader.h"
#include "pagefile/journal.h"
#include "pagefile/osfile.h"
#include "pagefile/pagefile.h"
#include "pagefile/pageimage.h"
#include "pagefile/pagerecords.h"
#include "pagefile/regions.h"
#include "pagefile/sharing.h"
#include "platform/nativepaths.h"

namespace vlr::tree {

namespace {

// Where a journal holds the copy of a home block.
struct JournalCopy {
  // Byte offset in the file where the copied block's bytes begin.
  std::uint32_t at;
  // Bytes in the copy; a block is only taken from here when this equals its own size.
  std::uint32_t length;
};
using JournalCopies = std::unordered_map<std::uint32_t, JournalCopy>;

// Reads the header on disk and, when it names a pending journal, walks the
// journal and reads its header, as settling it would. The file's own open
// has settled it already, for reading: a journal it follows forward leaves
// redirections behind, one rolled back (or unreadable) does not.
PendingJournal inspect_journal(pagefile::PageFile& file, JournalCopies& copies) {
  // Fills copies as its last step, and only for a journal followed forward. On the other returns
  // the map stays empty, so blocks are read from home.
  PendingJournal journal;
  pagefile::OsFile& os = file.os_file();
  // Read afresh, so that the pending mark is the one on disk and not the one in the open file's
  // header.
  pagefile::FileHeader on_disk;
  if (pagefile::read_file_header(os, on_disk) != pagefile::HeaderRead::kValid || !on_disk.journal_pending()) {
    return journal;
  }
  journal.start = on_disk.journal_start();
  journal.end = on_disk.journal_end();
  // The lambda returns a copy of journal by value. Start and end are set before its first use, so
  // a damaged journal still reports its range.
  auto damaged = [&](std::string why) {
    journal.state = JournalState::kDamaged;
    journal.damage = std::move(why);
    return journal;
  };
  std::vector<pagefile::JournalBlock> blocks;
  if (!pagefile::walk_journal(os, journal.start, journal.end, blocks)) {
    return damaged("its blocks do not walk from " + std::to_string(journal.start) + " to " +
                   std::to_string(journal.end));
  }
  // The journal's copy of the file header is the block whose home offset is 0. With several such
  // blocks the last one counts.
  const pagefile::JournalBlock* header_block = nullptr;
  for (const pagefile::JournalBlock& block : blocks) {
    if (block.home == 0) header_block = &block;
  }
  if (header_block == nullptr || header_block->length != pagefile::kFileHeaderSize) {
    return damaged("it holds no header");
  }
  pagefile::FileHeader journalled;
  if (os.read(header_block->at, journalled.bytes(), pagefile::kFileHeaderSize) != pagefile::kFileHeaderSize ||
      !journalled.valid()) {
    return damaged("its header does not read");
  }
  // Tested only once the journal has proved readable: an unreadable one leaves no redirections
  // either, and would otherwise be reported as rolled back.
  if (!file.has_redirections()) {
    journal.state = JournalState::kBack;
    return journal;
  }
  journal.state = JournalState::kForward;
  // Keyed by home byte offset, as read_block looks them up. When a home occurs twice the later
  // block replaces the earlier.
  for (const pagefile::JournalBlock& block : blocks) copies[block.home] = {block.at, block.length};
  return journal;
}

// A region is the half-open range [start, end) in page units, and a page of region i takes i
// units: region 3 from 10 to 19 holds three pages, while 10 to 20 fails. The reversed case goes
// first because the unsigned subtraction would wrap. Region 0 skips the division by its own
// number, and the largest class has no next region to run into.
bool region_is_sound(const pagefile::FileHeader& header, int i) {
  const std::uint32_t start = header.region_start(i);
  const std::uint32_t end = header.region_end(i);
  if (start > end) return false;
  if (i > 0 && (end - start) % static_cast<std::uint32_t>(i) != 0) return false;
  return i == pagefile::kLargestSizeClass || end <= header.region_start(i + 1);
}

// Notes each unsound region and carries on, so one bad region does not hide another. A file longer
// than its regions need is not a problem here.
void check_header(const pagefile::FileHeader& header, std::uint64_t length,
                  std::vector<std::string>& problems) {
  for (int i = 0; i < pagefile::kRegionCount; ++i) {
    if (region_is_sound(header, i)) continue;
    problems.push_back("region " + std::to_string(i) + " [" +
                       std::to_string(header.region_start(i)) + ", " +
                       std::to_string(header.region_end(i)) +
                       ") is reversed, holds no whole number of pages or overlaps the next");
  }
  const std::uint64_t end = pagefile::logical_end(header);
  if (end > length) {
    problems.push_back("the regions end at byte " + std::to_string(end) +
                       " but the file holds only " + std::to_string(length));
  }
}

// The blocks of a data file, read and decoded one by one: from home, or
// from the journal's copy while the journal is followed forward.
class DiskPages : public PageSource {
 public:
  // Keeps references to file, header and copies, which must outlive this object. The length is
  // taken once, so later growth or cutting of the file is not seen by the bounds checks.
  DiskPages(pagefile::OsFile& file, const pagefile::FileHeader& header, const JournalCopies& copies)
      : file_(file), header_(header), copies_(copies), length_(file.length()),
        empty_(pagefile::new_empty_tree()) {}
  // empty_ is owned here and freed once, which is why copying is ruled out.
  ~DiskPages() override { pagefile::free_empty_tree(empty_); }
  DiskPages(const DiskPages&) = delete;
  DiskPages& operator=(const DiskPages&) = delete;

  std::uint64_t length() const { return length_; }

  // Answers 0 for a reference in no region. Negative references are turned away before the cast,
  // which would make them large unit numbers. Region 0 is not searched, and where regions overlap
  // the smallest class wins.
  int size_class_of(pagefile::PageRef ref) const {
    if (ref < 0) return 0;
    const auto unit = static_cast<std::uint32_t>(ref);
    for (int i = 1; i <= pagefile::kLargestSizeClass; ++i) {
      if (header_.region_start(i) <= unit && unit < header_.region_end(i)) return i;
    }
    return 0;
  }

  // False means the page cannot be used, and at least one problem has then been added. True may
  // come with problems too: a wrong home offset or bad padding is noted, but the records are still
  // decoded so that the walk can go on below this page. Corruption 0 marks a fault reported
  // without a corruption number.
  bool load(pagefile::PageRef ref, CheckedPage& page, std::vector<TreeProblem>& problems) override {
    auto problem = [&](int corruption, std::string what) {
      problems.push_back(TreeProblem{ref, corruption, std::move(what)});
    };
    const int size_class = size_class_of(ref);
    if (size_class == 0) {
      problem(pagefile::to_int(pagefile::Corruption::kRefInNoRegion), "lies in no region");
      return false;
    }
    const auto unit = static_cast<std::uint32_t>(ref);
    // Pages lie end to end from the region's start: in region 3 starting at unit 10 they begin at
    // 10, 13 and 16, so a reference to 14 points into the middle of one.
    if ((unit - header_.region_start(size_class)) % static_cast<std::uint32_t>(size_class) != 0) {
      problem(0, "does not begin on a page of region " + std::to_string(size_class));
      return false;
    }
    const std::uint32_t block_size = static_cast<std::uint32_t>(size_class) * pagefile::kPageUnit;
    const std::uint64_t offset = pagefile::home_offset(ref);
    std::vector<std::uint8_t> block(block_size);
    try {
      if (!read_block(offset, block, problem)) return false;
    } catch (const pagefile::DataCorruption& corruption) {
      problem(corruption.number(), "cannot be read");
      return false;
    }
    if (pagefile::get32(block.data() + pagefile::kPageHomeAt) != static_cast<std::uint32_t>(offset)) {
      problem(0, "records home offset " + std::to_string(pagefile::get32(block.data() + pagefile::kPageHomeAt)) +
                     " instead of " + std::to_string(offset));
    }
    const std::uint32_t stored = pagefile::get16(block.data() + pagefile::kPageStoredLengthAt);
    // The rounded length must equal the block size, so a page that would fit a smaller class fails
    // just as one too long does.
    if (pagefile::round_to_units(stored) != block_size) {
      problem(pagefile::to_int(pagefile::Corruption::kStoredLengthMismatch), "stored length " + std::to_string(stored) +
                                      " does not fit its block of " + std::to_string(block_size) +
                                      " bytes");
      return false;
    }
    // Only the first wrong byte is reported, or a block with a garbage tail would add a problem
    // for each byte.
    for (std::uint32_t i = stored; i < block_size; ++i) {
      if (block[i] != pagefile::kPagePadByte) {
        problem(0, "is not padded with 0xB0 after its stored length (byte " + std::to_string(i) +
                       ")");
        break;
      }
    }
    pagefile::DecodedPage decoded;
    try {
      decoded = pagefile::decode_page_image(block.data(), block_size, empty_, scratch_);
    } catch (const pagefile::DataCorruption& corruption) {
      // Caught ahead of the general handler, so that the corruption's number is kept.
      problem(corruption.number(), "does not decode");
      return false;
    } catch (const std::exception&) {
      problem(0, "does not decode");
      return false;
    }
    page.level = decoded.level;
    page.accounted_size = decoded.accounted_size;
    page.unpacked_length = pagefile::get16(block.data() + pagefile::kPageUnpackedLengthAt);
    // The decoded tree is freed below, so the page gets copies of its own, in key order. The child
    // reference is set on each copy because the walk descends through it.
    for (pagefile::StoredRecord* r = pagefile::first_record(decoded.records); r != nullptr; r = pagefile::next_record(r)) {
      pagefile::StoredRecord* copy = pagefile::record_copy(*r);
      copy->child = r->child;
      page.records.emplace_back(copy);
    }
    pagefile::free_tree(decoded.records);
    return true;
  }

 private:
  // The block at home offset, or its journal copy. A copy the journal no
  // longer holds (an updater copied it home and cut the file at its end
  // while this check ran) is read from home, which holds the same bytes.
  template <typename Problem>
  bool read_block(std::uint64_t offset, std::vector<std::uint8_t>& block, Problem& problem) {
    const auto size = static_cast<std::uint32_t>(block.size());
    // Looked up before the file's length is tested, so a page whose home lies past the end is
    // still read when the journal holds its copy.
    const auto copy = copies_.find(static_cast<std::uint32_t>(offset));
    if (copy != copies_.end()) {
      if (copy->second.length != size) {
        problem(pagefile::to_int(pagefile::Corruption::kStoredLengthMismatch),
                "has a journal copy of " + std::to_string(copy->second.length) +
                    " bytes for its block of " + std::to_string(size));
        return false;
      }
      // Only a full read counts. After a short one the home read below fills the buffer again from
      // its start.
      if (file_.read(copy->second.at, block.data(), size) == size) return true;
    }
    if (offset + size > length_) {
      problem(pagefile::to_int(pagefile::Corruption::kShortRead), "lies past the end of the file");
      return false;
    }
    if (file_.read(offset, block.data(), size) != size) {
      problem(pagefile::to_int(pagefile::Corruption::kShortRead), "was read short");
      return false;
    }
    return true;
  }

  pagefile::OsFile& file_;
  const pagefile::FileHeader& header_;
  const JournalCopies& copies_;
  std::uint64_t length_;
  pagefile::StoredRecord* empty_;
  // Working space handed to each decode, kept here so that it is shared by successive loads.
  pagefile::PageScratch scratch_;
};

// Needs check.tree filled by the walk. Steps through each sound region page by page, so region 2
// over [8, 14) gives references 8, 10 and 12. Unsound regions are left out, as their bounds cannot
// tell where pages lie; check_header has reported them.
void find_unreached_pages(const pagefile::FileHeader& header, std::uint64_t length, FileCheck& check) {
  std::uint32_t unreached = 0;
  for (int i = 1; i <= pagefile::kLargestSizeClass; ++i) {
    if (!region_is_sound(header, i)) continue;
    const auto size = static_cast<std::uint32_t>(i);
    for (std::uint32_t unit = header.region_start(i); unit + size <= header.region_end(i);
         unit += size) {
      const auto ref = static_cast<pagefile::PageRef>(unit);
      // The rest of the region lies past the file's end, which check_header reports once, or
      // beyond what a reference can express.
      if (ref < 0 || pagefile::home_offset(ref) + size * pagefile::kPageUnit > length) break;
      ++check.placed_pages;
      if (check.tree.reached.count(ref) != 0) continue;
      ++unreached;
      // After a walk that was cut short, an unreached page may be perfectly well linked. Such
      // pages are only counted, and the sum is reported below.
      if (check.tree.cut_short) continue;
      check.tree.problems.push_back(TreeProblem{
          ref, 0, "is placed in region " + std::to_string(i) + " but not reached from the root"});
    }
  }
  if (check.tree.cut_short && unreached != 0) {
    check.header_problems.push_back(std::to_string(unreached) +
                                    " placed pages were not reached: the walk was cut short");
  }
}

// An in-order walk over the blocks that stops at the first fault.
class RecordReader {
 public:
  // from may be null for a walk from the start. It and visit are kept by address and must outlive
  // the reader.
  RecordReader(DiskPages& pages, const pagefile::StoredRecord* from,
               const std::function<bool(const pagefile::StoredRecord&)>& visit)
      : pages_(pages), from_(from), visit_(visit) {}

  // An expected level of -1 accepts any, for the root. Each child must be exactly one level below
  // its parent, so the recursion is no deeper than the root's level.
  void read(pagefile::PageRef ref, int expected_level) {
    if (stopped_) return;
    // Catches a page with two parents as well as a reference back up the tree, before its records
    // could be visited twice.
    if (!reached_.insert(ref).second) return fail("page " + std::to_string(ref) + " is reached twice");
    CheckedPage page;
    std::vector<TreeProblem> problems;
    // A failed load has added at least one problem, so front() is there to read. Problems of a
    // page that did load are ignored.
    if (!pages_.load(ref, page, problems)) return fail(describe(problems.front()));
    if (expected_level >= 0 && page.level != expected_level) {
      return fail("page " + std::to_string(ref) + " has the wrong level");
    }
    if (page.level == 0) {
      for (const OwnedRecord& record : page.records) {
        if (record->key_length == 0) continue;  // the minimum record
        // The start is inclusive: a record equal to from is visited.
        if (from_ != nullptr && pagefile::compare_records(*record, *from_) < 0) continue;
        // The visitor ends the walk by answering false. That is no fault, so the error stays
        // empty.
        if (!visit_(*record)) {
          stopped_ = true;
          return;
        }
      }
      return;
    }
    // With separators "", "f" and "m" and from "h", the first child is skipped because "f" is not
    // above "h", and the other two are read. With from "m" only the last is read. The last child
    // has no successor to judge by, so it is not skipped.
    for (std::size_t i = 0; i < page.records.size() && !stopped_; ++i) {
      // A child whose successor's separator is not above `from` holds only
      // smaller keys.
      if (from_ != nullptr && i + 1 < page.records.size() &&
          pagefile::compare_records(*page.records[i + 1], *from_) <= 0) {
        continue;
      }
      read(page.records[i]->child, page.level - 1);
    }
  }

  const std::string& error() const { return error_; }

 private:
  // Setting stopped_ makes the callers up the recursion leave their loops, so the first fault is
  // the one kept.
  void fail(std::string why) {
    error_ = std::move(why);
    stopped_ = true;
  }

  DiskPages& pages_;
  const pagefile::StoredRecord* from_;
  const std::function<bool(const pagefile::StoredRecord&)>& visit_;
  std::unordered_set<pagefile::PageRef> reached_;
  std::string error_;
  bool stopped_ = false;
};

// Opens path for a check; answers why it is not a data file, or "".
std::string open_checked(pagefile::PageFile& file, const char* path, const char* owner_password) {
  std::string problem = data_file_problem(path);
  if (!problem.empty()) return problem;
  const int opened = pagefile::open_page_file(file, path, kCheckAccess, owner_password);
  if (opened == 0) return "";
  // One open error is split into two answers by the file's size. If the size cannot be read, the
  // answer is the missing signature.
  if (opened == host::to_int(host::HostError::kNotADataFile)) {
    std::error_code error;
    const std::uintmax_t length = std::filesystem::file_size(platform::native_path(path), error);
    return !error && length < pagefile::kFileHeaderSize ? kShorterThanAHeader : kNoSignature;
  }
  return "cannot be opened (error " + std::to_string(opened) + ")";
}

// Also runs after an open that failed or threw. Both results are dropped, because the check's
// findings are already complete.
void close_after_check(pagefile::PageFile& file) {
  static_cast<void>(pagefile::end_access(file));  // it only read: nothing to commit
  static_cast<void>(pagefile::close_page_file(file));
}

}  // namespace

std::string describe(const PendingJournal& journal) {
  switch (journal.state) {
    case JournalState::kNone: return "";
    case JournalState::kForward: return "journal pending: the next update will roll it forward";
    case JournalState::kBack: return "journal pending: the next update will roll it back";
    // Leaves the switch for the text below, the only one that quotes the damage.
    case JournalState::kDamaged: break;
  }
  return "journal pending but it cannot be replayed: " + journal.damage +
         "; the next update will roll it back";
}

// A status that cannot be read counts as no such file. Symbolic links are followed, so a link to a
// regular file passes.
std::string data_file_problem(const char* path) {
  std::error_code error;
  const std::filesystem::path native = platform::native_path(path);
  const auto status = std::filesystem::status(native, error);
  if (error || !std::filesystem::exists(status)) return "no such file";
  if (!std::filesystem::is_regular_file(status)) return "not a regular file";
  // The length is the open's to judge: an empty file is a new data file.
  return "";
}

// For callers that keep the file open around check_open_file. Answers the open's error number, 0
// on success, and leaves closing to the caller.
int open_for_check(pagefile::PageFile& file, const char* path, const char* owner_password) {
  return pagefile::open_page_file(file, path, kCheckAccess, owner_password);
}

// Expects an open file and leaves it open.
FileCheck check_open_file(pagefile::PageFile& file) {
  FileCheck check;
  const pagefile::FileHeader& header = file.header();
  JournalCopies copies;
  try {
    check.journal = inspect_journal(file, copies);
  } catch (const pagefile::DataCorruption& corruption) {
    check.journal.state = JournalState::kDamaged;
    check.journal.damage = "reading it is corruption " + std::to_string(corruption.number());
  }
  // Nothing was ever committed, so there is no root to walk. With a journal pending the check goes
  // on.
  if (header.never_committed() && !header.journal_pending()) return check;  // an empty file
  DiskPages pages(file.os_file(), header, copies);
  check_header(header, pages.length(), check.header_problems);
  // Without a root neither the walk nor the search for unreached pages would mean anything, so the
  // findings so far are returned.
  if (header.root() < 0) {
    check.header_problems.push_back("the root reference " + std::to_string(header.root()) +
                                    " names no placed page");
    return check;
  }
  try {
    check.tree = check_tree(pages, header.root());
  } catch (const std::exception& failure) {
    check.header_problems.push_back(std::string("the walk stopped: ") + failure.what());
  }
  find_unreached_pages(header, pages.length(), check);
  return check;
}

FileCheck check_data_file(const char* path, const char* owner_password) {
  // Declared before the file, so it is still in force while the file is closed and destroyed.
  const pagefile::UnwindingScope unwinding;
  FileCheck check;
  pagefile::PageFile file;
  try {
    check.not_a_data_file = open_checked(file, path, owner_password);
    // Replaces the whole result, which loses nothing: the only field set so far is empty here.
    if (check.not_a_data_file.empty()) check = check_open_file(file);
  } catch (const pagefile::DataCorruption& corruption) {
    check.header_problems.push_back("opening it is corruption " +
                                    std::to_string(corruption.number()));
  }
  close_after_check(file);
  return check;
}

RecordWalk read_data_file_records(const char* path, const pagefile::StoredRecord* from,
                                  const std::function<bool(const pagefile::StoredRecord&)>& visit,
                                  const char* owner_password) {
  const pagefile::UnwindingScope unwinding;
  RecordWalk walk;
  pagefile::PageFile file;
  try {
    walk.not_a_data_file = open_checked(file, path, owner_password);
    // The records as the driver reads them: after the journal is settled.
    JournalCopies copies;
    // Wanted only for the copies; the journal's state is not reported by a record walk.
    if (walk.not_a_data_file.empty()) static_cast<void>(inspect_journal(file, copies));
    const pagefile::FileHeader& header = file.header();
    // A file with nothing committed gives an empty walk and no error.
    if (walk.not_a_data_file.empty() && !header.never_committed() && header.root() >= 0) {
      DiskPages pages(file.os_file(), header, copies);
      RecordReader reader(pages, from, visit);
      reader.read(header.root(), -1);
      walk.error = reader.error();
    }
  } catch (const std::exception& failure) {
    // Exceptions thrown by the visitor land here too if they derive from std::exception. Records
    // visited before the failure have already been handed over.
    walk.error = std::string("the walk stopped: ") + failure.what();
  }
  close_after_check(file);
  return walk;
}

}  // namespace vlr::tree
