#include "libraryfile.h"

#include <new>
#include <stdexcept>

#include "dataname.h"
#include "host/hosterror.h"
#include "tables/tablename.h"
#include "ownerpassword.h"
#include "vellanor/error.h"

namespace vlrtool {
namespace {

constexpr const char* kNotADataFile = "not a data file (or a wrong owner password)";

// Opens with each password the run has until one opens the file or fails
// for another reason; answers the library's error when none opened it.
std::optional<vlr::Error> open_with_owner(const std::string& path, vlr::OpenOptions options,
                                          std::optional<vlr::File>& file) {
  std::optional<vlr::Error> failed;
  std::string owner = with_owner([&](const std::string& password) {
    options.owner = password;
    try {
      file = vlr::File::open(path, options);
      // Clears the error of an earlier attempt; otherwise a file opened by the second password
      // would still be reported as failed.
      failed.reset();
      return OwnerAttempt::kDone;
    } catch (const vlr::Error& failure) {
      failed = failure;
      // Only this error makes with_owner go on to another password; any other ends the attempts
      // and is the one reported.
      return failure.number() == vlr::errc::kNotADataFile ? OwnerAttempt::kNotADataFile : OwnerAttempt::kDone;
    }
  });
  // Two copies of the password are left here, the one with_owner answered and the one in options,
  // and both are overwritten.
  forget_owner(owner);
  forget_owner(options.owner);
  return failed;
}

}  // namespace

LibraryFile open_library_file(const std::string& path, bool create) {
  LibraryFile out;
  vlr::OpenOptions options;
  options.access = create ? vlr::Access::kReadWrite : vlr::Access::kReadOnly;
  options.create = create;
  const std::optional<vlr::Error> failure = open_with_owner(path, options, out.file);
  if (!failure) return out;
  out.problem = library_problem(*failure);
  out.status = 1;
  if (failure->number() == vlr::errc::kNotADataFile) out.problem = kNotADataFile;
  return out;
}

LibraryFile open_existing_file(const std::string& path, bool writing) {
  LibraryFile out;
  vlr::OpenOptions options;
  options.access = writing ? vlr::Access::kReadWrite : vlr::Access::kReadOnly;
  const std::optional<vlr::Error> failure = open_with_owner(path, options, out.file);
  if (!failure) return out;
  out.status = 1;
  if (failure->number() == vlr::errc::kNotFound) {
    out.problem = "no such file";
  } else if (failure->number() == vlr::errc::kNotADataFile) {
    out.problem = kNotADataFile;
  } else if (failure->number() == vlr::errc::kCorruption) {
    out.problem = reading_problem(*failure);
  } else {
    out.problem = "cannot open (" + library_problem(*failure) + ")";
  }
  return out;
}

LibraryTable open_library_table(const std::string& name, bool writing) {
  LibraryTable out;
  const DataName parsed = data_name(name, NameUse::kTable);
  if (!parsed.problem.empty()) {
    out.problem = parsed.problem;
    out.status = parsed.status;
    return out;
  }
  LibraryFile opened = open_existing_file(parsed.file, writing);
  if (!opened.file) {
    out.problem = opened.problem;
    out.status = opened.status;
    return out;
  }
  try {
    out.table = opened.file->table(parsed.table);
  } catch (const std::exception& failure) {
    out.problem = reading_problem(failure);
    out.status = 1;
    const auto* error = dynamic_cast<const vlr::Error*>(&failure);
    if (error != nullptr && error->number() == vlr::errc::kTableNotFound && parsed.table == vlr::tables::kUnnamedTable) {
      out.problem += " (a table follows its file after \"\\!\": FILE\\!TABLE; vlr tables FILE lists them)";
    }
  }
  return out;
}

std::string library_problem(const std::exception& failure) {
  const auto* error = dynamic_cast<const vlr::Error*>(&failure);
  if (error == nullptr) return failure.what();
  if (error->number() == vlr::errc::kTableNotFound && !error->table().empty()) return "no table " + error->table();
  if (error->number() == vlr::errc::kTableNotFound) return "no such file";
  return error_text(failure);
}

std::string error_text(const std::exception& failure) {
  const auto* error = dynamic_cast<const vlr::Error*>(&failure);
  if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr) return "out of memory";
  if (error == nullptr) return failure.what();
  if (error->number() == vlr::errc::kCorruption && error->corruption() != 0) {
    return "data corruption " + std::to_string(error->corruption());
  }
  const char* meaning = host::host_error_meaning(error->number());
  if (meaning == nullptr) return host::describe_host_error(error->number());
  // The library's own words say more than the number's ("a table of that
  // name exists" rather than "access denied").
  return error->meaning() == "error" || error->meaning().empty() ? std::string(meaning) : error->meaning();
}

std::string reading_problem(const std::exception& failure) { return library_problem(failure); }

}  // namespace vlrtool
