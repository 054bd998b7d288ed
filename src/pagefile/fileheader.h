// FileHeader: the 512 bytes at the start of every data file. It says where
// the root page is, where each size class's region of pages lies, whether a
// journal is pending, how often the file has changed, and the last number
// issued. The class is the bytes themselves with typed accessors, so that the
// copy a process keeps is always exactly what goes to disk.
#pragma once

#include <cstdint>

#include "pagefile/pageref.h"

namespace vlr::pagefile {

class OsFile;

// Size classes: a page of class i is i units long and lives in region i.
constexpr int kRegionCount = 60;          // regions 0..59; region 0 holds no pages
constexpr int kLargestSizeClass = 59;
constexpr std::uint32_t kLargestPageBytes = kLargestSizeClass * kPageUnit;  // 15104

// The header's layout. Numbers are little-endian except the number counter.
constexpr unsigned kHeaderBlockOffsetAt = 0;   // 4: always 0
constexpr unsigned kHeaderBlockSizeAt = 4;     // 2: always 512
constexpr unsigned kJournalStartAt = 6;        // 4: file offset
constexpr unsigned kJournalEndAt = 10;         // 4: file offset
constexpr unsigned kSignatureAt = 14;          // 4: "vElN"
constexpr unsigned kReservedAt = 18;           // 1: carried unchanged
constexpr unsigned kNumberGuardAt = 19;        // 1: carry beyond the number
constexpr unsigned kNumberAt = 20;             // 4: last issued number, big-endian
constexpr unsigned kChangeCounterAt = 24;      // 4: signed
constexpr unsigned kRootAt = 28;               // 4: signed PageRef
constexpr unsigned kRegionStartsAt = 32;       // 60 x 4
constexpr unsigned kRegionEndsAt = 272;        // 60 x 4
constexpr char kSignature[4] = {'v', 'E', 'l', 'N'};

// Numbers whose top byte reaches this are never issued.
constexpr std::uint8_t kNumberTopByteLimit = 253;

class FileHeader {
 public:
  // All zero but the block size: the header of a PageFile not yet read.
  FileHeader();

  std::uint8_t* bytes() { return bytes_; }
  const std::uint8_t* bytes() const { return bytes_; }

  std::uint32_t journal_start() const;
  std::uint32_t journal_end() const;
  void set_journal_start(std::uint32_t offset);
  void set_journal_end(std::uint32_t offset);
  bool journal_pending() const { return journal_start() != journal_end(); }

  // A copy is valid while it carries the signature; invalidating it forces
  // the next access to read the header again.
  bool valid() const;
  void set_signature();
  void invalidate();

  // The last issued record or table number (bytes 20-23).
  std::uint32_t number() const;
  // Writes n into bytes 20-23, leaving the guard byte alone.
  void set_number(std::uint32_t n);
  // Adds one to the five counter bytes and answers the new number; a number
  // whose top byte would pass kNumberTopByteLimit is corruption 1173 and
  // leaves the counter as it was.
  std::uint32_t advance_number();

  std::int32_t change_counter() const;
  void set_change_counter(std::int32_t value);
  // A file never committed (its change counter is still 0) holds no tree:
  // its root and regions mean nothing yet, and it reads as empty.
  bool never_committed() const { return change_counter() == 0; }

  PageRef root() const;
  void set_root(PageRef ref);

  std::uint32_t region_start(int size_class) const;
  std::uint32_t region_end(int size_class) const;
  void set_region_start(int size_class, std::uint32_t ref);
  void set_region_end(int size_class, std::uint32_t ref);

 private:
  std::uint8_t bytes_[kFileHeaderSize];
};

// Reading the header from the file.
enum class HeaderRead {
  kValid,        // 512 bytes with the signature
  kEmptyFile,    // nothing to read: a new data file
  kNotDataFile,  // a short header or no signature
};
// Reads the 512 header bytes at offset 0 into `read`. For an empty file,
// or one that holds only a beginning of a new file's header (a crash cut
// its first write short), `read` is a new header: the signature set,
// everything else zero but the block size.
[[nodiscard]] HeaderRead read_file_header(OsFile& file, FileHeader& read);

// Whether a freshly read header means the copy (and every cached page) is
// stale: the copy is invalid, the file's change counter has moved past it,
// or the file names a pending journal that the copy does not follow. (A
// commit arms its journal in the old header, whose counter has not moved:
// the counter alone would let a process that read the file before the
// commit read on, and update, over a journal it never settled.)
[[nodiscard]] bool header_moved_on(const FileHeader& copy, const FileHeader& read);

// Whether the only change since the copy was taken is the journal reset of
// this process's own last commit: that commit leaves its copy one below the
// file's counter, and anyone else's commit raises the file's counter by two.
// A reset that rolled back another process's broken commit raises it by one
// too, and leaves the file as the copy knew it as well. The cached pages
// still match the file then.
[[nodiscard]] bool header_follows_own_commit(const FileHeader& copy, const FileHeader& read);

}  // namespace vlr::pagefile
