#include "pagefile/commitgroup.h"

#include <ctime>
#include <memory>

#include "host/hosterror.h"
#include "pagefile/accessguard.h"
#include "pagefile/commit.h"
#include "pagefile/corruption.h"
#include "pagefile/pagefile.h"
#include "pagefile/sharing.h"
#include "pagefile/tcfname.h"
#include "pagefile/tcfrecords.h"

namespace vlr::pagefile {
namespace {

using Tcfs = std::vector<std::unique_ptr<PageFile>>;

std::vector<PageFile*> member_list() {
  std::vector<PageFile*> members;
  for (PageFile* m = commit_group().members; m != nullptr; m = m->sharing().next_member) {
    members.push_back(m);
  }
  return members;
}

void close_all(Tcfs& tcfs) {
  for (auto& tcf : tcfs) close_page_file(*tcf);
  tcfs.clear();
}

// Inserts the id into one TCF and commits it, unless the TCF holds it
// already (`held`). Answers 0 or the host's number for the failure.
int add_transaction(PageFile& tcf, RecordStore& store, std::uint32_t id, bool& held) {
  UpdateGuard update(tcf);
  held = false;
  if (begin_access(tcf, true) != Access::kGranted) {
    return host::to_int(host::HostError::kAccessDenied);
  }
  held = tcf_holds(tcf, id);
  if (held) return 0;
  std::uint8_t key[kTransactionIdBytes];
  transaction_key(id, key);
  store.insert(tcf, key, kTransactionIdBytes, nullptr, 0);
  return update.end();
}

// Registers the transaction in every TCF, moving the id on past any that a
// TCF still holds from an earlier, unfinished transaction.
int register_transaction(const std::vector<std::string>& names, RecordStore& store,
                         std::uint32_t& id, Tcfs& tcfs) {
  for (std::size_t i = 0; i < names.size();) {
    tcfs.push_back(std::make_unique<PageFile>());
    PageFile& tcf = *tcfs.back();
    int result = open_page_file(tcf, names[i].c_str(), kTcfCommitOpenFlags, nullptr);
    if (result != 0) {
      tcfs.pop_back();
      close_all(tcfs);
      return result;
    }
    bool held = false;
    result = add_transaction(tcf, store, id, held);
    if (held) {
      ++id;
      close_all(tcfs);
      i = 0;
      continue;
    }
    if (result != 0) {
      close_all(tcfs);
      return result;
    }
    ++i;
  }
  return 0;
}

// Deletes the id from a TCF: for the deciding TCF, the commit point.
int release_transaction(PageFile& tcf, RecordStore& store, std::uint32_t id) {
  std::uint8_t key[kTransactionIdBytes];
  transaction_key(id, key);
  UpdateGuard update(tcf);
  store.erase(tcf, key, kTransactionIdBytes);
  return update.end();
}

// The name a member's commit record carries. One TCF decides the whole
// transaction, so that a crash between the deletions from several TCFs
// cannot settle some members forward and others back: the explicit TCF, or
// the first collected one, which members beside it name by the marker.
std::string recorded_tcf_name(PageFile& member, const std::string& deciding) {
  const CommitGroup& group = commit_group();
  if (!group.tcf_name.empty()) return group.tcf_name;
  if (same_tcf_name(default_tcf_name(member.os_file().name()).c_str(), deciding.c_str())) {
    return kDefaultTcfMarker;
  }
  return deciding;
}

int commit_members(std::vector<PageFile*>& changed, RecordStore& store) {
  CommitGroup& group = commit_group();
  std::vector<std::string> names =
      group.tcf_name.empty() ? group.collected : std::vector<std::string>{group.tcf_name};
  if (names.empty()) {
    // The members joined under an explicit TCF that has since been cleared.
    names.push_back(default_tcf_name(changed[0]->os_file().name()));
  }
  std::uint32_t id = static_cast<std::uint32_t>(std::time(nullptr));
  Tcfs tcfs;
  int result = register_transaction(names, store, id, tcfs);
  if (result != 0) return result;

  for (std::size_t i = 0; i < changed.size(); ++i) {
    PageFile& member = *changed[i];
    write_commit_record(member, store, CommitRecord{id, recorded_tcf_name(member, names[0])});
    const platform::OsError armed = commit_phase1(member);
    if (armed.failed()) {
      result = host::to_int(host::host_error_of(armed));
      for (std::size_t j = 0; j < i; ++j) static_cast<void>(roll_back_armed(*changed[j]));
      break;
    }
  }
  // The deciding TCF goes first; once its id is gone the transaction stands,
  // and an id left behind elsewhere only makes a later transaction skip it.
  // A group that failed keeps its id: a member whose roll back could not be
  // written, or whose arming reached the disk before its error, is still
  // armed, and must settle back, not forward.
  if (result == 0) {
    result = release_transaction(*tcfs[0], store, id);
    for (std::size_t t = 1; t < tcfs.size(); ++t) {
      static_cast<void>(release_transaction(*tcfs[t], store, id));
    }
  }
  close_all(tcfs);
  if (result == 0) {
    for (PageFile* member : changed) commit_phase2(*member);
  }
  return result;
}

void empty_group() {
  CommitGroup& group = commit_group();
  for (PageFile* member : member_list()) {
    SharingState& s = member->sharing();
    s.group_member = false;
    s.next_member = nullptr;
    if (s.changed) {
      abandon(*member);
    } else {
      end_access(*member);
      release_all_readers(*member);
    }
    s.read_mode = true;  // the members' update ends with the group
  }
  group.members = nullptr;
  group.collected.clear();
}

}  // namespace

CommitGroup& commit_group() {
  static CommitGroup group;
  return group;
}

void set_group_tcf(const std::string& name) {
  CommitGroup& group = commit_group();
  group.previous_tcf_name = group.tcf_name;
  group.tcf_name = name;
}

void group_add(PageFile& file) {
  CommitGroup& group = commit_group();
  SharingState& s = file.sharing();
  if (!s.group_member) {
    s.group_member = true;
    s.next_member = group.members;
    group.members = &file;
  }
  if (!group.tcf_name.empty()) return;
  if (group.collected.size() >= kMaxGroupTcfs) raise_corruption(Corruption::kTooManyTcfs);
  const std::string name = default_tcf_name(file.os_file().name());
  for (const std::string& collected : group.collected) {
    if (same_tcf_name(collected.c_str(), name.c_str())) return;
  }
  group.collected.push_back(name);
}

// Empties the group when it goes, also when a corruption found during the
// commit unwinds through it: a group left linked would keep members that
// their owners have since freed.
class GroupEnd {
 public:
  GroupEnd() = default;
  ~GroupEnd() { empty_group(); }
  GroupEnd(const GroupEnd&) = delete;
  GroupEnd& operator=(const GroupEnd&) = delete;
};

int group_commit(RecordStore& store) {
  const GroupEnd end;
  std::vector<PageFile*> members = member_list();
  std::vector<PageFile*> changed;
  bool damaged = false;
  for (PageFile* member : members) {
    member->sharing().group_member = false;
    if (member->sharing().changed) changed.push_back(member);
    // A damaged member whose changes were dropped already (its table
    // closed after the damage was found) still had its part in the group.
    damaged |= member->corruption_met() != 0;
  }
  int result = 0;
  if (damaged) {
    // All or none: one damaged member keeps every member's changes out.
    result = host::to_int(host::HostError::kFileError);
  } else if (changed.size() == 1) {
    result = commit(*changed[0]);
  } else if (changed.size() > 1) {
    result = commit_members(changed, store);
  }
  return result;
}

void group_abandon() {
  const GroupEnd end;
  for (PageFile* member : member_list()) abandon(*member);
}

void reset_group() {
  group_abandon();
  CommitGroup& group = commit_group();
  group.tcf_name.clear();
  group.previous_tcf_name.clear();
}

}  // namespace vlr::pagefile
