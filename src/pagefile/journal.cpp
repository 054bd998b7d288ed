// Settling a pending journal found when the header is read.

#include <vector>

#include "pagefile/fileheader.h"
#include "pagefile/journal.h"
#include "pagefile/locking.h"
#include "pagefile/osfile.h"
#include "pagefile/pagefile.h"

namespace vlr::pagefile {
namespace {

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
  const std::uint32_t got = os.read(header_block->at, journalled.bytes(), kFileHeaderSize);
  if (got != kFileHeaderSize) return false;
  return journalled.valid();
}

void reset_and_follow(PageFile& file) {
  FileHeader written;
  if (reset_journal(file.os_file(), written).failed()) return;  // still pending: settled next time
  file.header().set_journal_start(written.journal_start());
  file.header().set_journal_end(written.journal_end());
}

// Until every block is home the file is read as a reading process reads it,
// through the journal, which stays pending for the next access: so it is
// when the copy fails, and when a deny-write file's writer lock cannot be
// had.
void roll_forward(PageFile& file, std::uint32_t start, std::uint32_t end) {
  const DenyWriteLock lock(file);
  if (!lock.held()) return;
  OsFile& os = file.os_file();
  os.clear_write_error();
  if (!copy_journal_home(os, start, end) || os.write_error().failed()) return;
  file.drop_all();
  file.clear_redirections();
  reset_and_follow(file);
}

void roll_back(PageFile& file) {
  file.drop_all();
  file.clear_redirections();
  file.os_file().read_exact(0, file.header().bytes(), kFileHeaderSize);
  if (file.sharing().read_mode) return;  // an updating process settles it
  const DenyWriteLock lock(file);
  if (!lock.held()) return;
  file.os_file().clear_write_error();
  reset_and_follow(file);
}

}  // namespace

void settle_journal(PageFile& file, CommitCompleted completed) {
  const std::uint32_t start = file.header().journal_start();
  const std::uint32_t end = file.header().journal_end();
  FileHeader journalled;
  bool forward = read_journal(file, journalled);
  if (forward) {
    file.header() = journalled;
    forward = completed(file);
  }
  if (!forward) {
    roll_back(file);
  } else if (!file.sharing().read_mode) {
    roll_forward(file, start, end);
  }
  // A reading process going forward keeps reading through the redirections.
}

}  // namespace vlr::pagefile
