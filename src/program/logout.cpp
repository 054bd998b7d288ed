#include "program/logout.h"

#include <algorithm>
#include <vector>

#include "host/errorstate.h"
#include "host/hosterror.h"
#include "program/statements.h"

namespace program {
namespace {

struct Logout {
  int number = 0;  // of the running logout, or of the last one
  bool running = false;
  std::vector<HostFCB*> files;   // in the logout, as the program sees it
  std::vector<HostFCB*> joined;  // every file that joined: the statements run on one
};

Logout& logout() {
  static Logout program;
  return program;
}

bool contains(const std::vector<HostFCB*>& files, HostFCB* file) {
  return std::find(files.begin(), files.end(), file) != files.end();
}

void erase(std::vector<HostFCB*>& files, HostFCB* file) {
  files.erase(std::remove(files.begin(), files.end(), file), files.end());
}

void end_with(host::Op operation) {
  Logout& l = logout();
  if (!l.running) return;
  HostFCB* file = l.joined.empty() ? nullptr : l.joined.front();
  l.files.clear();
  l.joined.clear();
  l.running = false;
  if (file != nullptr) run_operation(operation, file, {});
}

}  // namespace

void forget_logout_file(HostFCB* file) {
  erase(logout().files, file);
  erase(logout().joined, file);
}

}  // namespace program

int Hst$addLogoutFile(HostFCB* file) {
  program::Logout& l = program::logout();
  if (file == nullptr) return host::to_int(host::HostError::kNoDriverState);
  if (l.running && program::contains(l.files, file)) return 0;
  program::run_operation(host::Op::kLogoutAdd, file, {});
  if (const int error = _Hst$ErrCodeVal(); error != 0) return error;
  if (!l.running) {
    l.running = true;
    ++l.number;
  }
  l.files.push_back(file);
  if (!program::contains(l.joined, file)) l.joined.push_back(file);
  return 0;
}

int Hst$deleteLogoutFile(HostFCB* file) {
  program::Logout& l = program::logout();
  if (!l.running || !program::contains(l.files, file)) return host::to_int(host::HostError::kNoRecord);
  program::erase(l.files, file);
  return 0;
}

int Hst$getLogoutNumber(HostFCB* file) {
  const program::Logout& l = program::logout();
  return l.running && program::contains(l.files, file) ? l.number : 0;
}

void Hst$COMMIT() { program::end_with(host::Op::kCommit); }

void Hst$ROLLBACK() { program::end_with(host::Op::kRollback); }
