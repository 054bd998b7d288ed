#include "tablefile.h"

#include <sys/stat.h>

#include "ownerpassword.h"
#include "pagefile/corruption.h"
#include "pagefile/sharing.h"
#include "platform/names.h"
#include "tables/openfiles.h"

namespace vlrtool {
namespace {

constexpr unsigned kReadSharedAccess = 0x40;

constexpr int kCorrupt = -1;

int try_open(const std::string& name, const std::string& owner, vlr::PageFile*& file,
             int& corruption) {
  vlr::SharedOpen opened;
  try {
    opened = vlr::share_open(name, owner.c_str(), kReadSharedAccess);
  } catch (const vlr::DataCorruption& caught) {
    corruption = caught.number();
    return kCorrupt;
  }
  if (opened.error == 0) {
    file = opened.file;
    return 0;
  }
  vlr::share_close(opened.file);
  return opened.error;
}

}  // namespace

TableFile open_table_file(const std::string& name) {
  static vlr::UnwindingReporter unwinding;  // corruption met below unwinds to the opener
  vlr::install_corruption_reporter(&unwinding);
  TableFile result;
  struct stat info;
  if (::stat(platform::native_path(name.c_str()).c_str(), &info) != 0) {
    result.problem = "no such file";
    result.status = 2;
    return result;
  }
  std::string owner = owner_from_environment();
  int corruption = 0;
  int error = try_open(name, owner, result.file, corruption);
  // An enciphered file reads as no data file until the password is right.
  if (error == vlr::kHostErrorNotADataFile && owner.empty() && prompt_owner(owner)) {
    error = try_open(name, owner, result.file, corruption);
  }
  forget_owner(owner);
  if (error == 0) return result;
  if (error == kCorrupt) {
    result.problem = "data corruption " + std::to_string(corruption);
    result.status = 1;
    return result;
  }
  result.problem = error == vlr::kHostErrorNotADataFile
                       ? "not a data file (or a wrong owner password)"
                       : "cannot open (error " + std::to_string(error) + ")";
  result.status = 2;
  return result;
}

void close_table_file(TableFile& file) {
  if (file.file == nullptr) return;
  vlr::end_access(*file.file);
  vlr::share_close(file.file);
  file.file = nullptr;
}

}  // namespace vlrtool
