// Settling a pending journal found when the header is read.

#include <vector>

#include "host/hosterror.h"

#include "pagefile/fileheader.h"
#include "pagefile/journal.h"
#include "pagefile/osfile.h"
#include "pagefile/pagefile.h"
#include "pagefile/sharing.h"
#include "pagefile/tcfname.h"
#include "pagefile/tcfrecords.h"

namespace vlr {
namespace {

// The TCF is opened for the check through the host's open service, read
// only and shared with everyone, and never created.
constexpr unsigned kTcfCheckOpenFlags = 0x40;

// Whether the transaction of the file's commit record passed its commit
// point. A file without a commit record was committed alone: completed.
bool commit_completed(PageFile& file) {
  CommitRecord record;
  if (!read_commit_record(file, record)) return true;
  const std::string tcf_name = tcf_named_by(record.tcf_name.c_str(), file.os_file().name());
  PageFile tcf;
  int result;
  // A TCF being updated by another process refuses us for a moment only.
  while ((result = open_page_file(tcf, tcf_name.c_str(), kTcfCheckOpenFlags, nullptr)) ==
         host::to_int(host::HostError::kAccessDenied)) {
  }
  if (result != 0) return false;
  const bool held = tcf_holds(tcf, record.id);
  close_page_file(tcf);
  return !held;
}

// Builds the redirections and reads the journalled header; false if the
// journal cannot be read as the commit wrote it.
bool read_journal(PageFile& file, FileHeader& journalled) {
  OsFile& os = file.os_file();
  const FileHeader& copy = file.header();
  std::vector<JournalBlock> blocks;
  if (!walk_journal(os, copy.journal_start(), copy.journal_end(), blocks)) return false;
  const JournalBlock* header_block = nullptr;
  for (const JournalBlock& block : blocks) {
    file.add_redirection(block.home, block.at);
    if (block.home == 0) header_block = &block;
  }
  if (header_block == nullptr || header_block->length != kFileHeaderSize) return false;
  if (os.read(header_block->at, journalled.bytes(), kFileHeaderSize) != kFileHeaderSize) return false;
  return journalled.valid();
}

// Runs fn under the writer lock when the file is opened deny-write (a shared
// updating file holds it already). Without the lock nothing is settled: the
// journal stays pending for the next access.
template <typename Fn>
void under_writer_lock(PageFile& file, Fn fn) {
  const bool lock = file.sharing().deny_write;
  if (lock && file.os_file().lock(0, kLockWriter, true).failed()) return;
  fn();
  if (lock) file.os_file().unlock(0, kLockWriter);
}

void reset_and_follow(PageFile& file) {
  FileHeader written;
  if (reset_journal(file.os_file(), written).failed()) return;  // still pending: settled next time
  file.header().set_journal_start(written.journal_start());
  file.header().set_journal_end(written.journal_end());
}

void roll_forward(PageFile& file, std::uint32_t start, std::uint32_t end) {
  file.drop_all();
  file.clear_redirections();
  under_writer_lock(file, [&] {
    OsFile& os = file.os_file();
    os.clear_write_error();
    if (copy_journal_home(os, start, end) && os.write_error().ok()) reset_and_follow(file);
  });
}

void roll_back(PageFile& file) {
  file.drop_all();
  file.clear_redirections();
  file.os_file().read_exact(0, file.header().bytes(), kFileHeaderSize);
  if (file.sharing().read_mode) return;  // an updating process settles it
  under_writer_lock(file, [&] {
    file.os_file().clear_write_error();
    reset_and_follow(file);
  });
}

}  // namespace

void settle_journal(PageFile& file) {
  const std::uint32_t start = file.header().journal_start();
  const std::uint32_t end = file.header().journal_end();
  FileHeader journalled;
  bool forward = read_journal(file, journalled);
  if (forward) {
    file.header() = journalled;
    forward = commit_completed(file);
  }
  if (!forward) {
    roll_back(file);
  } else if (!file.sharing().read_mode) {
    roll_forward(file, start, end);
  }
  // A reading process going forward keeps reading through the redirections.
}

}  // namespace vlr
