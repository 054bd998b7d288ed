// Group commits over files in several folders, their TCFs, and what a
// member armed by an interrupted group commit becomes when it is opened.

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>

#include <gtest/gtest.h>

#include "pagefile/commitgroup.h"
#include "pagefile/corruption.h"
#include "pagefile/pagefile.h"
#include "pagefile/sharing.h"
#include "pagefile/tcfname.h"
#include "pagefile/tcfrecords.h"
#include "tree/commit_testing.h"
#include "tree/recordtree.h"
#include "tree/treerecordstore.h"
#include "tree/tree_testing.h"

namespace vlr::tree {
namespace {

using platform::fault::Plan;
using testing::Change;
using testing::Records;

// Commits changes to two page files in separate folders as one group and checks that both end with
// their old records or both with their new ones. The fixture keeps the original bytes of each
// file, so a loop can start every round from the same state. Interrupted commits run in a child
// process, stopped or hindered by a fault plan or a crashing store, and the parent then examines
// the files left on disk. The group itself is state of the process, so tests that add members
// without committing empty it again through group_abandon.
const std::string kCommitRecordKeyText(1, static_cast<char>(pagefile::kCommitRecordKey));

// A group commit leaves its own record in a member file, while old_ and new_ hold test data alone.
// Without this step a correctly committed file would match neither.
Records without_commit_record(Records records) {
  records.erase(kCommitRecordKeyText);
  return records;
}

// Builds keys from `from` up to, not including, from + count: ("a", 250, 150) gives a000250 to
// a000399. Zero padding keeps text order equal to number order.
Records numbered(const char* prefix, int from, int count, char fill) {
  Records records;
  char key[32];
  for (int i = from; i < from + count; ++i) {
    std::snprintf(key, sizeof key, "%s%06d", prefix, i);
    records[key] = std::string(50, fill);
  }
  return records;
}

class GroupCommitTest : public ::testing::Test {
 protected:
  // Each file starts with records 0 to 299. The change erases 10 and 200 and puts 250 to 399, so
  // it overwrites 50 records and adds 100, which covers removal, replacement and growth in one
  // commit.
  void SetUp() override {
    std::filesystem::create_directory(folder_.file("one"));
    std::filesystem::create_directory(folder_.file("two"));
    names_[0] = folder_.file("one/a.vlr");
    names_[1] = folder_.file("two/b.vlr");
    old_[0] = numbered("a", 0, 300, 'o');
    old_[1] = numbered("b", 0, 300, 'o');
    for (int f = 0; f < 2; ++f) {
      testing::create_file(names_[f], old_[f]);
      template_[f] = testing::file_bytes(names_[f]);
      change_[f].erase = {f == 0 ? "a000010" : "b000010", f == 0 ? "a000200" : "b000200"};
      change_[f].put = numbered(f == 0 ? "a" : "b", 250, 150, 'n');
      new_[f] = testing::applied(old_[f], change_[f]);
    }
  }

  // The TCFs must go along with the file contents, or ids left by one interrupted round would
  // carry over into the next. Removing a TCF that does not exist is no error.
  void restore_files() {
    for (int f = 0; f < 2; ++f) testing::set_file_bytes(names_[f], template_[f]);
    std::filesystem::remove(folder_.file("one/vellanor.tcf"));
    std::filesystem::remove(folder_.file("two/vellanor.tcf"));
  }

  // Opens both files, changes them in one group and commits it.
  int commit_both(pagefile::RecordStore& store) {
    return testing::commit_as_group({names_[0], names_[1]}, {change_[0], change_[1]}, store);
  }

  // Both files' records, checked; both must be old or both new.
  std::string both_states(bool& are_new) {
    // are_new is set only when the answer is "", so callers assert on the answer before they read
    // it.
    Records state[2];
    for (int f = 0; f < 2; ++f) {
      std::string problem = testing::check_file(names_[f], state[f]);
      if (!problem.empty()) return names_[f] + ": " + problem;
      state[f] = without_commit_record(state[f]);
    }
    // One old file beside one new file falls through to the error below; that mix is what a group
    // commit must rule out.
    if (state[0] == old_[0] && state[1] == old_[1]) {
      are_new = false;
    } else if (state[0] == new_[0] && state[1] == new_[1]) {
      are_new = true;
    } else {
      return "the group is neither wholly old nor wholly new";
    }
    return "";
  }

  void crash_everywhere(bool at_flush, platform::fault::PowerLoss power_loss, std::uint32_t seeds);

  testing::TestFolder folder_;
  std::string names_[2];
  std::string template_[2];
  Records old_[2], new_[2];
  Change change_[2];
};

TEST_F(GroupCommitTest, FilesInTwoFoldersUseTheTcfBesideEach) {
  ASSERT_EQ(commit_both(tree_record_store()), 0);
  bool are_new = false;
  ASSERT_EQ(both_states(are_new), "");
  EXPECT_TRUE(are_new);
  for (const char* tcf : {"one/vellanor.tcf", "two/vellanor.tcf"}) {
    EXPECT_TRUE(std::filesystem::exists(folder_.file(tcf))) << tcf;
    Records ids;
    ASSERT_EQ(testing::check_file(folder_.file(tcf), ids), "");
    EXPECT_TRUE(ids.empty()) << "ids left in " << tcf;  // every commit point passed
  }
  EXPECT_TRUE(pagefile::commit_group().collected.empty());
  EXPECT_EQ(pagefile::commit_group().members, nullptr);
}

TEST_F(GroupCommitTest, IdsStillHeldFromEarlierTransactionsAreSkipped) {
  const std::string tcf_name = folder_.file("one/vellanor.tcf");
  const std::uint32_t now = static_cast<std::uint32_t>(std::time(nullptr));
  {
    pagefile::PageFile tcf;
    ASSERT_EQ(pagefile::open_page_file(tcf, tcf_name.c_str(), pagefile::kTcfCommitOpenFlags, nullptr), 0);
    pagefile::begin_update(tcf);
    std::uint8_t key[pagefile::kTransactionIdBytes];
    // With now = 1000 this plants ids 999 to 1005, and only in the first folder's TCF. An id held
    // there has to be passed over for the whole group.
    for (std::uint32_t id = now - 1; id <= now + 5; ++id) {
      pagefile::transaction_key(id, key);
      tree_record_store().insert(tcf, key, pagefile::kTransactionIdBytes, nullptr, 0);
    }
    ASSERT_EQ(pagefile::end_update(tcf), 0);
    pagefile::close_page_file(tcf);
  }
  ASSERT_EQ(commit_both(tree_record_store()), 0);
  pagefile::PageFile file;
  ASSERT_EQ(pagefile::open_page_file(file, names_[0].c_str(), testing::kOpenSharedReadWrite, nullptr), 0);
  pagefile::CommitRecord record;
  ASSERT_TRUE(pagefile::read_commit_record(file, record));
  // For now = 1000 the accepted ids are 1006 to 1009: beyond the planted ones, with some seconds
  // to spare if the clock moves on during the test.
  EXPECT_GT(record.id, now + 5);
  EXPECT_LT(record.id, now + 10);
  EXPECT_EQ(record.tcf_name, pagefile::kDefaultTcfMarker);
  pagefile::close_page_file(file);
  pagefile::PageFile tcf;
  ASSERT_EQ(pagefile::open_page_file(tcf, tcf_name.c_str(), testing::kOpenSharedReadWrite, nullptr), 0);
  // The commit deletes its own id and leaves those of other transactions in place.
  EXPECT_TRUE(pagefile::tcf_holds(tcf, now + 5));
  EXPECT_FALSE(pagefile::tcf_holds(tcf, record.id));
  pagefile::close_page_file(tcf);
}

// Both members armed; the process ends just before an id deletion. Before
// the deciding TCF lets go of the id, the members roll back; after it, they
// roll forward, even though the other TCF still holds the id.
TEST_F(GroupCommitTest, ArmedMembersFollowTheDecidingTcf) {
  struct Case {
    // Counts id deletions from 1. A crash at 1 comes before either TCF has let go of the id; a
    // crash at 2 comes when the first deletion is done and the second is not.
    int crash_at_id_erase;
    bool rolls_forward;
  } cases[] = {{1, false}, {2, true}};
  for (const Case& c : cases) {
    restore_files();
    // The plan is empty because the store, not a write or flush fault, ends the child.
    int status = testing::run_in_child(Plan(), [&] {
      testing::CrashingStore store(c.crash_at_id_erase);
      return commit_both(store);
    });
    ASSERT_EQ(status, platform::fault::kCrashExitCode);
    bool are_new = false;
    ASSERT_EQ(both_states(are_new), "") << c.crash_at_id_erase;
    EXPECT_EQ(are_new, c.rolls_forward) << c.crash_at_id_erase;
  }
}

// Ends the group commit at every write (or flush) in turn, optionally
// throwing away or tearing what was not flushed.
void GroupCommitTest::crash_everywhere(bool at_flush, platform::fault::PowerLoss power_loss,
                                       std::uint32_t seeds) {
  int olds = 0, news = 0;
  const int limit = testing::crash_index_limit(400);
  bool finished = false;
  // Moves the crash point one step later each round until the commit runs to its end, which shows
  // that n has passed its last write or flush. Each n is tried with every seed before the next.
  for (int n = 1; n <= limit && !finished; ++n) {
    for (std::uint32_t seed = 1; seed <= seeds && !finished; ++seed) {
      restore_files();
      Plan plan;
      (at_flush ? plan.crash_at_flush : plan.crash_at_write) = n;
      plan.power_loss = power_loss;
      plan.seed = seed;
      int status = testing::run_in_child(plan, [&] { return commit_both(tree_record_store()); });
      ASSERT_TRUE(status == 0 || status == platform::fault::kCrashExitCode) << status;
      bool are_new = false;
      ASSERT_EQ(both_states(are_new), "") << (at_flush ? "flush " : "write ") << n << " seed " << seed;
      (are_new ? news : olds) += 1;
      // A crashed child may leave either state, but a commit that reported success must have left
      // the new one.
      if (status == 0) {
        EXPECT_TRUE(are_new);
        finished = true;
      }
    }
  }
  // Seeing both outcomes shows that the crash points lay on both sides of the moment that decides
  // the group.
  EXPECT_GT(olds, 0);
  EXPECT_GT(news, 0);
}

TEST_F(GroupCommitTest, CrashAtEveryWriteLeavesTheGroupWhollyOldOrNew) {
  crash_everywhere(false, platform::fault::PowerLoss::kNone, 1);
}

TEST_F(GroupCommitTest, PowerLossAtEveryFlushLeavesTheGroupWhollyOldOrNew) {
  // First everything unflushed is lost, then it is torn; tearing is repeated with the number of
  // seeds that tear_seeds answers.
  crash_everywhere(true, platform::fault::PowerLoss::kDiscard, 1);
  crash_everywhere(true, platform::fault::PowerLoss::kTear, testing::tear_seeds(4));
}

// Write errors anywhere in the group commit, each time at two writes in a
// row (so that a member being rolled back can fail as well): the group ends
// wholly old when the commit answers an error, wholly new when it does not.
TEST_F(GroupCommitTest, WriteErrorsLeaveTheGroupWhollyOldOrNew) {
  bool saw_error = false;
  for (int n = 1; n <= testing::crash_index_limit(400); ++n) {
    restore_files();
    Plan plan;
    // For n = 5, writes 5 and 6 fail and later ones work again.
    plan.fail_write = n;
    plan.fail_writes = 2;
    // The child's answer carries two facts: 11 means the commit reported an error, 10 that it
    // succeeded although write n was reached, and 12 that it ended before write n.
    const int status = testing::run_in_child(plan, [&] {
      if (commit_both(tree_record_store()) != 0) return 11;
      return platform::fault::writes_seen() >= n ? 10 : 12;  // 12: the commit needed fewer
    });
    ASSERT_TRUE(status >= 10 && status <= 12) << "status " << status << " at " << n;
    bool are_new = false;
    ASSERT_EQ(both_states(are_new), "") << "write " << n;
    EXPECT_EQ(are_new, status != 11) << "write " << n;
    saw_error |= status == 11;
    // Leaves only after the checks, so the undisturbed commit is verified as well.
    if (status == 12) break;
  }
  EXPECT_TRUE(saw_error);
}

TEST_F(GroupCommitTest, AbandonForgetsEveryMember) {
  pagefile::PageFile files[2];
  for (int f = 0; f < 2; ++f) {
    ASSERT_EQ(pagefile::open_page_file(files[f], names_[f].c_str(), testing::kOpenSharedReadWrite, nullptr), 0);
    pagefile::begin_update(files[f]);
    pagefile::group_add(files[f]);
    testing::change_member(files[f], change_[f]);
  }
  // Both members have uncommitted changes at this point; abandoning must drop these together with
  // the membership, and the files on disk must still read as old.
  pagefile::group_abandon();
  for (int f = 0; f < 2; ++f) {
    EXPECT_FALSE(files[f].sharing().group_member);
    EXPECT_FALSE(files[f].sharing().changed);
    pagefile::close_page_file(files[f]);
  }
  // Starts as the opposite of the expected result, so the check below passes only if both_states
  // really set it.
  bool are_new = true;
  ASSERT_EQ(both_states(are_new), "");
  EXPECT_FALSE(are_new);
}

TEST(GroupAdd, CollectsEachFoldersTcfOnceAndAtMostAHundred) {
  testing::TestFolder folder;
  std::filesystem::create_directory(folder.file("one"));
  std::filesystem::create_directory(folder.file("two"));
  // Only "one" and "two" are created as folders, so "ONE" has to reach the first of them. Three
  // files therefore yield two TCF names, spelled as the first file gave them.
  const std::string names[] = {folder.file("one/a.vlr"), folder.file("ONE/b.vlr"),
                               folder.file("two/c.vlr")};
  pagefile::PageFile files[3];
  for (int f = 0; f < 3; ++f) {
    ASSERT_EQ(pagefile::open_page_file(files[f], names[f].c_str(), testing::kOpenCreateSharedReadWrite, nullptr), 0);
    pagefile::group_add(files[f]);
    pagefile::group_add(files[f]);  // a member joins once
  }
  pagefile::CommitGroup& group = pagefile::commit_group();
  ASSERT_EQ(group.collected.size(), 2u);
  EXPECT_EQ(group.collected[0], folder.file("one/vellanor.tcf"));
  EXPECT_EQ(group.collected[1], folder.file("two/vellanor.tcf"));
  EXPECT_EQ(group.members, &files[2]);  // the most recent first

  // Fills the list up to its limit without opening that many files. files[0] is already a member,
  // so the expected corruption also shows that the limit is checked before membership.
  group.collected.resize(pagefile::kMaxGroupTcfs, "/elsewhere/vellanor.tcf");
  EXPECT_EQ(testing::corruption_number([&] { pagefile::group_add(files[0]); }), 2183);
  // The group points at the local files, so it is emptied before they are closed and go out of
  // scope.
  pagefile::group_abandon();
  EXPECT_TRUE(group.collected.empty());
  EXPECT_EQ(group.members, nullptr);
  for (pagefile::PageFile& file : files) {
    EXPECT_FALSE(file.sharing().group_member);
    pagefile::close_page_file(file);
  }
}

}  // namespace
}  // namespace vlr::tree
