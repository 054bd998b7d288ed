#include "pagefile/fileheader.h"

#include <cstring>

#include "pagefile/bytecoding.h"
#include "pagefile/corruption.h"
#include "pagefile/osfile.h"

namespace vlr::pagefile {
namespace {

constexpr int kNumberCounterBytes = 5;  // the guard byte and the number

}  // namespace

FileHeader::FileHeader() {
  std::memset(bytes_, 0, sizeof bytes_);
  put16(bytes_ + kHeaderBlockSizeAt, static_cast<std::uint16_t>(kFileHeaderSize));
}

std::uint32_t FileHeader::journal_start() const { return get32(bytes_ + kJournalStartAt); }
std::uint32_t FileHeader::journal_end() const { return get32(bytes_ + kJournalEndAt); }
void FileHeader::set_journal_start(std::uint32_t offset) { put32(bytes_ + kJournalStartAt, offset); }
void FileHeader::set_journal_end(std::uint32_t offset) { put32(bytes_ + kJournalEndAt, offset); }

bool FileHeader::valid() const { return std::memcmp(bytes_ + kSignatureAt, kSignature, 4) == 0; }
void FileHeader::set_signature() { std::memcpy(bytes_ + kSignatureAt, kSignature, 4); }
void FileHeader::invalidate() { std::memset(bytes_ + kSignatureAt, 0, 4); }

std::uint32_t FileHeader::number() const {
  const std::uint8_t* p = bytes_ + kNumberAt;
  // Most significant byte first, unlike the other fields, so that advance_number can carry from
  // the last byte towards the first.
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

void FileHeader::set_number(std::uint32_t n) {
  std::uint8_t* p = bytes_ + kNumberAt;
  p[0] = static_cast<std::uint8_t>(n >> 24);
  p[1] = static_cast<std::uint8_t>(n >> 16);
  p[2] = static_cast<std::uint8_t>(n >> 8);
  p[3] = static_cast<std::uint8_t>(n);
}

std::uint32_t FileHeader::advance_number() {
  std::uint8_t counter[kNumberCounterBytes];
  // Works on a copy of guard and number together, so that a refusal leaves the header untouched.
  std::memcpy(counter, bytes_ + kNumberGuardAt, kNumberCounterBytes);
  for (int i = kNumberCounterBytes - 1; i >= 0; --i) {
    // A byte that wraps to 0 passes the carry to the one before it: 00 00 00 00 FF becomes 00 00
    // 00 01 00. A carry out of the number's top byte would land in the guard byte.
    if (++counter[i] != 0) break;
  }
  // counter[1] is the number's top byte. Refusing before storing keeps a
  // counter that cannot go on from wrapping round to numbers already issued.
  if (counter[1] > kNumberTopByteLimit) raise_corruption(Corruption::kNumberCounterFull);
  std::memcpy(bytes_ + kNumberGuardAt, counter, kNumberCounterBytes);
  return number();
}

std::int32_t FileHeader::change_counter() const {
  return static_cast<std::int32_t>(get32(bytes_ + kChangeCounterAt));
}
void FileHeader::set_change_counter(std::int32_t value) {
  put32(bytes_ + kChangeCounterAt, static_cast<std::uint32_t>(value));
}

PageRef FileHeader::root() const { return static_cast<PageRef>(get32(bytes_ + kRootAt)); }
void FileHeader::set_root(PageRef ref) { put32(bytes_ + kRootAt, static_cast<std::uint32_t>(ref)); }

std::uint32_t FileHeader::region_start(int size_class) const {
  // The class is not checked here and must be 0 to 59: class 60 would give offset 32 + 240 = 272,
  // the first of the region ends.
  return get32(bytes_ + kRegionStartsAt + 4 * size_class);
}
std::uint32_t FileHeader::region_end(int size_class) const {
  return get32(bytes_ + kRegionEndsAt + 4 * size_class);
}
void FileHeader::set_region_start(int size_class, std::uint32_t ref) {
  put32(bytes_ + kRegionStartsAt + 4 * size_class, ref);
}
void FileHeader::set_region_end(int size_class, std::uint32_t ref) {
  put32(bytes_ + kRegionEndsAt + 4 * size_class, ref);
}

HeaderRead read_file_header(OsFile& file, FileHeader& read) {
  std::uint32_t got = file.read(0, read.bytes(), kFileHeaderSize);
  FileHeader fresh;
  fresh.set_signature();
  // A new file's first commit writes this header alone, and flushes it,
  // before any page: a crash while it was being written leaves a beginning
  // of it and nothing else, which is still the empty file.
  if (got < kFileHeaderSize && std::memcmp(read.bytes(), fresh.bytes(), got) == 0) {
    read = fresh;
    return HeaderRead::kEmptyFile;
  }
  if (got < kFileHeaderSize || !read.valid()) return HeaderRead::kNotDataFile;
  return HeaderRead::kValid;
}

bool header_moved_on(const FileHeader& copy, const FileHeader& read) {
  // The counters are compared as signed values, and a lower counter in the file does not make the
  // copy stale.
  if (!copy.valid() || read.change_counter() > copy.change_counter()) return true;
  // A copy following a journal holds its bounds: the armed header, or the
  // journalled one, which bounds the journal it lies in.
  const bool follows = copy.journal_start() == read.journal_start() &&
                       copy.journal_end() == read.journal_end();
  // A pending journal with the copy's own bounds is one the copy already follows; different bounds
  // mean it was armed since.
  return read.journal_pending() && !follows;
}

bool header_follows_own_commit(const FileHeader& copy, const FileHeader& read) {
  // With a journal pending on either side the counters alone prove nothing, so the answer is no.
  if (!copy.valid() || copy.journal_pending() || read.journal_pending()) return false;
  // Unsigned, so that adding one to 0x7FFFFFFF gives 0x80000000 instead of overflowing a signed
  // integer.
  const auto counter = [](const FileHeader& h) { return static_cast<std::uint32_t>(h.change_counter()); };
  return counter(read) == counter(copy) + 1;
}

}  // namespace vlr::pagefile
