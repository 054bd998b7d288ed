// Scopes for the two brackets of sharing.h, in the manner of a lock guard:
// an AccessGuard holds one operation's access to a data file, an UpdateGuard
// one update, each from its making to the end of its scope. Ending either
// commits what changed; call end() to learn the commit's result. A scope
// left by an exception commits nothing: the changes of a file that commits
// on its own are abandoned, and a group member's are left to its group.
#pragma once

#include "pagefile/sharing.h"

namespace vlr::pagefile {

class PageFile;

class AccessGuard {
 public:
  explicit AccessGuard(PageFile& file, bool wait = true);
  ~AccessGuard();
  AccessGuard(const AccessGuard&) = delete;
  AccessGuard& operator=(const AccessGuard&) = delete;

  // What begin_access found; nothing else is to be done with the file
  // unless it was granted.
  Access access() const { return access_; }
  bool granted() const { return access_ == Access::kGranted; }
  // Ends the access now (end_access) and answers the commit's result.
  [[nodiscard]] int end();

 private:
  PageFile& file_;
  Access access_;
  int exceptions_;
  bool ended_ = false;
};

class UpdateGuard {
 public:
  explicit UpdateGuard(PageFile& file);
  ~UpdateGuard();
  UpdateGuard(const UpdateGuard&) = delete;
  UpdateGuard& operator=(const UpdateGuard&) = delete;

  // Ends the update now (end_update) and answers the commit's result.
  [[nodiscard]] int end();

 private:
  PageFile& file_;
  int exceptions_;
  bool ended_ = false;
};

}  // namespace vlr::pagefile
