// The journal's file-level steps: walking it, copying it home, resetting it.

#include <cstring>

#include "pagefile/fileheader.h"
#include "pagefile/bytecoding.h"
#include "pagefile/journal.h"
#include "pagefile/osfile.h"
#include "pagefile/regions.h"

namespace vlr::pagefile {
namespace {

// A stored length of 300 becomes 512, two units; 0 stays 0, which the walk refuses.
std::uint32_t round_to_units(std::uint32_t length) {
  return (length + kPageUnit - 1) / kPageUnit * kPageUnit;
}

}  // namespace

bool walk_journal(OsFile& file, std::uint32_t start, std::uint32_t end,
                  std::vector<JournalBlock>& blocks) {
  blocks.clear();
  std::uint8_t probe[kJournalProbeBytes];
  std::uint32_t at = start;
  while (at < end) {
    // The probe may run past a 256-byte block into the next one, but only the home and length
    // fields are used. The last block still needs 512 readable bytes behind its start.
    if (file.read(at, probe, sizeof probe) != sizeof probe) return false;
    std::uint32_t length = round_to_units(get16(probe + kJournalLengthAt));
    // A block of no length would never end the walk; one that runs past the
    // end is not what the commit wrote.
    if (length == 0 || length > kLargestPageBytes || length > end - at) return false;
    blocks.push_back({get32(probe + kJournalHomeAt), at, length});
    at += length;
  }
  // An empty range is a sound journal without blocks; start beyond end is not.
  return at == end;
}

bool copy_journal_home(OsFile& file, std::uint32_t start, std::uint32_t end) {
  std::vector<JournalBlock> blocks;
  // The whole journal is walked before the first write, so a damaged one changes no home.
  if (!walk_journal(file, start, end, blocks)) return false;
  static thread_local std::uint8_t buffer[kLargestPageBytes];
  for (const JournalBlock& block : blocks) {
    file.read_exact(block.at, buffer, kPageUnit);
    if (block.length > kPageUnit) {
      file.read_exact(block.at + kPageUnit, buffer + kPageUnit, block.length - kPageUnit);
    }
    // After a failed write the later ones do nothing, so the caller checks write_error once, after
    // the loop.
    file.write(get32(buffer + kJournalHomeAt), buffer, block.length);
  }
  return true;
}

platform::OsError reset_journal(OsFile& file, FileHeader& written, const FileHeader* on_disk) {
  // The copied pages must reach the disk before the header stops naming the journal; otherwise a
  // crash between the two could lose both.
  const platform::OsError error = file.flush();
  if (error.failed()) return error;
  if (on_disk != nullptr) {
    written = *on_disk;
  } else {
    file.read_exact(0, written.bytes(), kFileHeaderSize);
  }
  std::uint32_t end = static_cast<std::uint32_t>(logical_end(written));
  written.set_journal_start(end);
  written.set_journal_end(end);
  written.set_change_counter(written.change_counter() + 1);
  file.write(0, written.bytes(), kFileHeaderSize);
  // This also reports an error left by an earlier write, in which case the header was not written
  // at all.
  if (file.write_error().failed()) return file.write_error();
  return file.flush();
}

}  // namespace vlr::pagefile
