#include "pagefile/commit.h"

#include <algorithm>

#include "host/hosterror.h"

#include "pagefile/corruption.h"
#include "pagefile/fileheader.h"
#include "pagefile/journal.h"
#include "pagefile/osfile.h"
#include "pagefile/pagefile.h"
#include "pagefile/locking.h"
#include "platform/errors.h"

namespace vlr::pagefile {
namespace {

using platform::OsError;

// A data file that has never been committed has no header on disk yet. It
// gets the header of an unused file before any page is written, so that a
// crash during its first commit leaves a file that still opens as empty,
// instead of one whose first block is a hole.
OsError write_first_header(OsFile& os, std::uint32_t old_end) {
  if (old_end > kFileHeaderSize || os.length() >= kFileHeaderSize) return OsError();
  FileHeader unused;
  unused.set_signature();
  os.write(0, unused.bytes(), kFileHeaderSize);
  if (os.write_error().failed()) return os.write_error();
  return os.flush();
}

}  // namespace

int commit(PageFile& file) {
  SharingState& s = file.sharing();
  if (s.group_member || !s.changed) return 0;
  // A file that was never opened lives in memory only; its changes stay.
  if (!file.os_file().is_open()) return 0;
  if (!s.header_valid) {
    abandon(file);
    return 0;
  }
  // Changes made in a file known to be damaged are not written: they may
  // rest on what the damage made of it.
  if (file.corruption_met() != 0) {
    abandon(file);
    return host::to_int(host::HostError::kFileError);
  }
  const OsError error = commit_phase1(file);
  if (error.failed()) return host::to_int(host::host_error_of(error));
  commit_phase2(file);
  return 0;
}

OsError commit_phase1(PageFile& file) {
  const CorruptionWatch watch(file);
  SharingState& s = file.sharing();
  OsFile& os = file.os_file();
  FileHeader& header = file.header();
  if (s.shared || s.deny_write) {
    const OsError error = lock_all_readers(file);
    if (error.failed()) {
      abandon(file);
      return error;
    }
  }
  // The old header is the one on disk. The copy may differ already: an
  // update that emptied a page freed its slot and moved the region's top
  // page in memory. Arming with the copy would describe pages that are not
  // where it says, and taking its lower end would let a page be written
  // straight over live data.
  FileHeader old;
  if (const FileHeader* known = file.disk_header()) {
    old = *known;
  } else if (read_file_header(os, old) == HeaderRead::kNotDataFile) {
    old = header;
  }
  // Until the commit ends, what lies at offset 0 is its own business.
  file.forget_disk_header();
  file.discard_journal_run();
  // A journal still pending on disk lies where this commit would write: an
  // access that could not settle it (a failed write) must not be followed by
  // a commit that overwrites it.
  if (old.journal_pending()) {
    abandon(file);
    return OsError(platform::ERROR_ACCESS_DENIED);
  }
  s.old_end = static_cast<std::uint32_t>(logical_end(old));
  // Pages this process does not hold would read short: the file is damaged,
  // and nothing is written on it.
  if (!old.never_committed() && os.length() < s.old_end) {
    abandon(file);
    raise_corruption(Corruption::kFileCutShort);
  }

  // A new file's tree comes to be when its root is first fetched; a first
  // commit that changed only the header must still write it, or the new
  // header would name a root that lies in no region.
  if (header.never_committed()) static_cast<void>(file.current_root_page());
  file.write_pages(WriteMode::kPackAndPlace);
  file.regions().compact();

  const std::uint32_t journal_start =
      std::max(static_cast<std::uint32_t>(logical_end(header)), s.old_end);
  header.set_journal_start(journal_start);
  header.set_journal_end(journal_start);
  header.set_change_counter(header.change_counter() + 1);
  os.clear_write_error();

  OsError error = write_first_header(os, s.old_end);
  if (error.ok()) {
    file.write_journal();
    error = os.write_error();
  }
  if (error.ok()) error = os.flush();
  if (error.ok()) {
    // Arming: the header on disk still describes the old file, but now
    // names a complete journal.
    old.set_journal_start(journal_start);
    old.set_journal_end(header.journal_end());
    os.write(0, old.bytes(), kFileHeaderSize);
    error = os.write_error();
  }
  if (error.ok()) error = os.flush();
  if (error.failed()) abandon(file);
  return error;
}

void commit_phase2(PageFile& file) {
  const CorruptionWatch watch(file);
  SharingState& s = file.sharing();
  OsFile& os = file.os_file();
  FileHeader& header = file.header();
  file.write_pages(WriteMode::kHome);
  os.write(0, header.bytes(), kFileHeaderSize);
  FileHeader written;
  OsError error = os.write_error();
  // The header just written is what a read of it would give.
  if (error.ok()) error = reset_journal(os, written, &header);
  if (error.ok()) {
    file.note_disk_header(written);
    // The copy keeps its change counter one below the file's: at its next
    // access a shared file sees that nobody else committed since, and keeps
    // its pages (header_follows_own_commit). Its journal bounds follow the
    // file, as nothing is pending.
    header.set_journal_start(written.journal_start());
    header.set_journal_end(written.journal_end());
  } else {
    // The journal is armed, so the commit stands, but the file is not
    // settled: the next access must read the header and settle it.
    file.drop_all();
    file.clear_redirections();
    header.invalidate();
  }
  release_all_readers(file);
  s.changed = false;
}

OsError roll_back_armed(PageFile& file) {
  file.forget_disk_header();
  FileHeader written;
  const OsError error = reset_journal(file.os_file(), written);
  release_all_readers(file);
  return error;
}

}  // namespace vlr::pagefile
