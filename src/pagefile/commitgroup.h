// The process's transaction group: data files changed together commit all
// or none. Each member is armed (phase 1) with a commit record naming the
// transaction and the transaction control file (TCF) that decides it; the
// transaction's id sits in the TCF while the group is undecided, and
// deleting it is the commit point. A member found armed later rolls forward
// if its TCF no longer holds the id, back if it does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pagefile/osfile.h"

namespace vlr::pagefile {

class PageFile;
class RecordStore;

// A group names at most this many TCFs.
constexpr std::size_t kMaxGroupTcfs = 100;
// Open flags of a TCF during a group commit: directly, read and write,
// shared with everyone, created if missing; and, since its folder may be
// one that others write, only a regular file of the user's own (or the
// administrator's), never one named through a symbolic link.
constexpr unsigned kTcfCommitOpenFlags = 0x142 | kOpenOwnFileOnly;

struct CommitGroup {
  std::string tcf_name;           // the explicit TCF; empty for none
  std::string previous_tcf_name;  // the one before the last change
  std::vector<std::string> collected;  // default TCFs of the members, without an explicit one
  PageFile* members = nullptr;    // most recently added first, linked through their sharing state
};

// The one group of this process.
CommitGroup& commit_group();

// Sets the explicit TCF name (empty: none), keeping the previous one.
void set_group_tcf(const std::string& name);

// Makes file a member (once), and without an explicit TCF collects the
// default TCF beside it; a 101st name is corruption 2183.
void group_add(PageFile& file);

// Commits every member with changes as one transaction, writing commit
// records and ids through store. Answers 0 or the first error (90 when a
// member met a corruption since it was opened: then nothing is
// committed); the group is empty afterwards either way.
[[nodiscard]] int group_commit(RecordStore& store);

// Every member forgets its changes; the group is empty afterwards.
void group_abandon();

// The group as the library starts and ends: members abandoned and let go, no
// TCF names collected, none set explicitly and none before it.
void reset_group();

}  // namespace vlr::pagefile
