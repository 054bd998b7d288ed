/*
 * Works in two stages: the name is first rewritten as text alone, and if the outcome is not on
 * disk, the path is rebuilt part by part, with a folder scan for each part not found as spelled.
 * native_path runs both stages, native_spelling only the first. Nothing is remembered between
 * calls, so the environment and the folders are read afresh each time.
 */
#include "platform/nativepaths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {

namespace {

constexpr const char* kDriveVariablePrefix = "VLR_DRIVE_";

// lstat does not follow a final symbolic link, so a link whose target is gone still counts as
// existing and keeps its name.
bool exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

bool same_ignoring_case(const char* a, const std::string& b) {
  std::size_t i = 0;
  for (; a[i] != '\0' && i < b.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  // Both must end together, or "data" would match "database".
  return a[i] == '\0' && i == b.size();
}

// The entry of folder whose name equals part ignoring case; the smallest
// such name when there are several, so the choice does not depend on the
// order of the folder's entries. Empty when none matches.
std::string find_ignoring_case(const std::string& folder,
                               const std::string& part) {
  // The folder is empty while the first part of a relative path is being resolved; that part is
  // sought in the current directory.
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return {};
  std::string best;
  while (const dirent* entry = ::readdir(dir)) {
    if (same_ignoring_case(entry->d_name, part) &&
        (best.empty() || best > entry->d_name)) {
      best = entry->d_name;
    }
  }
  ::closedir(dir);
  return best;
}

// Empty parts are dropped: "/a//b/" gives "a" and "b", so the caller must restore the leading and
// trailing slash itself.
std::vector<std::string> split_parts(const std::string& path) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  while (start <= path.size()) {
    std::string::size_type slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

std::string resolve_ignoring_case(const std::string& path) {
  bool absolute = !path.empty() && path[0] == '/';
  std::string resolved = absolute ? "/" : "";
  bool matching = true;  // false once a part matched nothing on disk
  for (const std::string& part : split_parts(path)) {
    std::string candidate = resolved + part;
    // "." and ".." are kept without a look-up. After the first part that matched nothing, the disk
    // is no longer asked and the remaining parts are appended as given.
    if (matching && part != "." && part != ".." && !exists(candidate)) {
      std::string found = find_ignoring_case(resolved, part);
      if (found.empty()) {
        matching = false;
      } else {
        candidate = resolved + found;
      }
    }
    resolved = candidate + "/";
  }
  // The size check keeps the root "/" whole.
  if (resolved.size() > 1) resolved.pop_back();  // the last part's slash
  if (!path.empty() && path.back() == '/' && resolved.back() != '/') {
    resolved += '/';
  }
  return resolved;
}

}  // namespace

std::string native_spelling(const char* windows_name) {
  std::string name = windows_name == nullptr ? "" : windows_name;
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  if (name.size() >= 2 && name[1] == ':' &&
      std::isalpha(static_cast<unsigned char>(name[0]))) {
    std::string variable = kDriveVariablePrefix;
    variable += static_cast<char>(
        std::toupper(static_cast<unsigned char>(name[0])));
    const char* folder = std::getenv(variable.c_str());
    std::string rest = name.substr(2);
    if (folder != nullptr && folder[0] != '\0') {
      std::string root = folder;
      // These two lines leave one slash at the join: "/data" with "x" and "/data/" with "/x" both
      // give "/data/x".
      if (root.back() != '/' && !rest.empty() && rest[0] != '/') root += '/';
      if (root.back() == '/' && !rest.empty() && rest[0] == '/') root.pop_back();
      name = root + rest;
    } else {
      // Without a folder for the drive, "C:\a" becomes "/a", while "C:a" becomes the relative "a".
      name = rest;
    }
  }
  return name;
}

std::string native_path(const char* windows_name) {
  std::string path = native_spelling(windows_name);
  // An exact match wins over names differing in case, and saves the folder scans.
  if (path.empty() || exists(path)) return path;
  return resolve_ignoring_case(path);
}

}  // namespace platform
