/*
 * Turns a name from the command line into a data file and a table, or into a reason to refuse it.
 * data_name() judges the wording first, then what the disk holds under the completed name, then
 * under the name as typed, so that the message can point to what was probably meant. Files are
 * looked up with stat and not opened, so the answer holds for that moment only.
 */
#include "dataname.h"

#include <sys/stat.h>

#include <stdexcept>

#include "platform/nativepaths.h"
#include "tables/tablename.h"
#include "vellanor/file.h"

namespace vlrtool {
namespace {

// For a name whose form is wrong for its use; kFailed is for what the lookup on the disk finds.
constexpr int kUsage = 2;
constexpr int kFailed = 1;

enum class Kind { kMissing, kRegular, kFolder, kOther };

Kind kind_of(const std::string& name) {
  struct stat info;
  // stat follows symbolic links, so a link counts as what it points to. Any failure, not just a
  // missing file, gives kMissing.
  if (::stat(platform::native_path(name.c_str()).c_str(), &info) != 0) return Kind::kMissing;
  if (S_ISREG(info.st_mode)) return Kind::kRegular;
  return S_ISDIR(info.st_mode) ? Kind::kFolder : Kind::kOther;
}

DataName refused(DataName name, std::string problem, int status) {
  name.problem = std::move(problem);
  name.status = status;
  return name;
}

// "oui.vlr!vendors": a shell passes "\!" on as "!" only when quoted.
bool has_bare_bang(std::string_view text) {
  for (std::size_t at = text.find('!'); at != std::string_view::npos; at = text.find('!', at + 1)) {
    // The test for 0 comes first, as nothing precedes the first character.
    if (at == 0 || text[at - 1] != '\\') return true;
  }
  return false;
}

std::string missing_problem(const std::string& written, const DataName& name) {
  std::string problem = "no such file";
  // With a file named data on the disk, the lookup was still for data.VLR; the hint explains that
  // difference.
  if (written != name.file && kind_of(written) == Kind::kRegular) {
    problem += " (" + name.file + ": a name without an extension gets \".VLR\")";
  } else if (has_bare_bang(written)) {
    problem += " (a table follows its file after \"\\!\": FILE\\!TABLE, quoted for the shell)";
  }
  return problem;
}

}  // namespace

DataName data_name(std::string_view text, NameUse use) {
  const std::string whole(text);
  DataName name;
  try {
    const vlr::TableName parsed = vlr::TableName::parse(whole);
    name.file = parsed.file;
    name.table = parsed.table;
  } catch (const std::invalid_argument&) {
    const bool file_alone = use == NameUse::kFile || use == NameUse::kNewFile;
    return refused(name, file_alone ? "not a file name" : "not a table name", kUsage);
  }
  const std::size_t separator = vlr::tables::separator_position(whole);
  if ((use == NameUse::kFile || use == NameUse::kNewFile) && separator != std::string::npos) {
    return refused(name, "names a table; give the data file alone", kUsage);
  }
  // "DIR\!T" with DIR a folder names the file "!T" in it: almost surely a
  // table T was meant, of a data file the name forgot.
  const std::size_t last = whole.rfind(vlr::tables::kTableSeparator);
  // The search from last + 1 skips the separator's own backslash. A slash after it means more path
  // follows, as in DIR\!sub/file, and that name passes.
  if ((use == NameUse::kTable || use == NameUse::kTableToCreate) && separator == std::string::npos &&
      last != std::string::npos &&
      whole.find_first_of("/\\", last + 1) == std::string::npos) {
    return refused(name, whole.substr(0, last) + " is a folder: a table follows a data file, FOLDER/FILE\\!TABLE",
                   kUsage);
  }
  const std::string written = separator == std::string::npos ? whole : whole.substr(0, separator);
  switch (kind_of(name.file)) {
    case Kind::kRegular: return name;
    case Kind::kFolder: return refused(name, "a folder", kFailed);
    case Kind::kOther: return refused(name, "not a regular file", kFailed);
    case Kind::kMissing: break;
  }
  // The name as written may be what the user meant: "/dev/null" for
  // "/dev/null.VLR".
  const Kind as_written = written == name.file ? Kind::kMissing : kind_of(written);
  if (as_written == Kind::kFolder) return refused(name, written + " is a folder", kFailed);
  if (as_written == Kind::kOther) return refused(name, written + " is not a regular file", kFailed);
  // A missing file is fine for these uses, but only after the checks on the written name;
  // otherwise a new file could be made beside the folder or device that was meant.
  if (use == NameUse::kTableToCreate || use == NameUse::kNewFile) return name;
  return refused(name, missing_problem(written, name), kFailed);
}

}  // namespace vlrtool
