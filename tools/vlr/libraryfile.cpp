#include "libraryfile.h"

#include "ownerpassword.h"
#include "vellanor/error.h"

namespace vlrtool {

LibraryFile open_library_file(const std::string& path, bool create) {
  LibraryFile out;
  std::string owner = with_owner([&](const std::string& password) {
    vlr::OpenOptions options;
    options.access = create ? vlr::Access::kReadWrite : vlr::Access::kReadOnly;
    options.create = create;
    options.owner = password;
    try {
      out.file = vlr::File::open(path, options);
      out.problem.clear();
      return OwnerAttempt::kDone;
    } catch (const vlr::Error& failure) {
      out.problem = library_problem(failure);
      out.status = failure.number() == vlr::errc::kTableNotFound ? 2 : 1;
      if (failure.number() != vlr::errc::kNotADataFile) return OwnerAttempt::kDone;
      out.problem = "not a data file (or a wrong owner password)";
      out.status = 2;
      return OwnerAttempt::kNotADataFile;
    }
  });
  forget_owner(owner);
  return out;
}

std::string library_problem(const std::exception& failure) {
  const auto* error = dynamic_cast<const vlr::Error*>(&failure);
  if (error == nullptr) return failure.what();
  if (error->number() == vlr::errc::kTableNotFound && !error->table().empty()) return "no table " + error->table();
  if (error->number() == vlr::errc::kTableNotFound) return "no such file";
  std::string text = error->meaning() + " (" + std::to_string(error->number());
  if (error->corruption() != 0) text += ", corruption " + std::to_string(error->corruption());
  return text + ")";
}

}  // namespace vlrtool
