/*
 * Opens a data file for reading and turns a failure into a message and an exit status.
 * open_table_file checks that the file exists, then lets with_owner call try_open with a password,
 * and keeps the outcome of the last attempt. Corruption arrives as an exception, which needs the
 * reporter installed first. A successful result holds the file and its password until
 * close_table_file gives up both.
 */
#include "tablefile.h"

#include <sys/stat.h>

#include "ownerpassword.h"
#include "pagefile/corruption.h"
#include "pagefile/sharing.h"
#include "platform/names.h"
#include "tables/openfiles.h"

namespace vlrtool {
namespace {

using host::HostError;

constexpr unsigned kReadSharedAccess = 0x40;

// An open that found a corruption, with its number, or the open's error.
struct Attempt {
  HostError error = HostError::kNone;
  // 0 when no corruption was met; open_table_file tests this before it words the error.
  int corruption = 0;
};

// Sets file on success alone, so a failed open leaves the caller's pointer as it was.
Attempt try_open(const std::string& name, const std::string& owner, vlr::PageFile*& file) {
  vlr::SharedOpen opened;
  try {
    opened = vlr::share_open(name, owner.c_str(), kReadSharedAccess);
  } catch (const vlr::DataCorruption& caught) {
    return {HostError::kFileError, caught.number()};
  }
  if (opened.error == HostError::kNone) {
    file = opened.file;
    return {};
  }
  (void)vlr::share_close(opened.file);
  return {opened.error, 0};
}

}  // namespace

TableFile open_table_file(const std::string& name) {
  // Static because the installed pointer is used after this function returns.
  static vlr::UnwindingReporter unwinding;  // corruption met below unwinds to the opener
  vlr::install_corruption_reporter(&unwinding);
  TableFile result;
  struct stat info;
  // A missing file is answered before with_owner runs, so no password is needed to learn of it.
  if (::stat(platform::native_path(name.c_str()).c_str(), &info) != 0) {
    result.problem = "no such file";
    result.status = 2;
    return result;
  }
  Attempt attempt;
  // An enciphered file reads as no data file until the password is right.
  result.owner = with_owner([&](const std::string& owner) {
    attempt = try_open(name, owner, result.file);
    // Only this error may mean a wrong password; the others, corruption included, end the attempts
    // as done.
    return attempt.error == HostError::kNotADataFile ? OwnerAttempt::kNotADataFile : OwnerAttempt::kDone;
  });
  if (attempt.error == HostError::kNone) return result;
  // On failure the password is dropped at once; on success it stays in the result for
  // close_table_file.
  forget_owner(result.owner);
  if (attempt.corruption != 0) {
    result.problem = "data corruption " + std::to_string(attempt.corruption);
    result.status = 1;
    return result;
  }
  result.problem = attempt.error == HostError::kNotADataFile
                       ? "not a data file (or a wrong owner password)"
                       : "cannot open (" + host::describe_host_error(host::to_int(attempt.error)) + ")";
  result.status = 2;
  return result;
}

void close_table_file(TableFile& file) {
  // Comes before the null test so that the password is forgotten even when no file is open.
  forget_owner(file.owner);
  if (file.file == nullptr) return;
  (void)vlr::end_access(*file.file);
  (void)vlr::share_close(file.file);
  // A second close then finds no file and returns.
  file.file = nullptr;
}

}  // namespace vlrtool
