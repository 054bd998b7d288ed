// A commit interrupted anywhere leaves the file wholly old or wholly new.
// Each case ends a child process at one write or flush of the commit (or,
// in power-loss mode, also throws away what it had not flushed), then opens
// the file, checks the tree and compares the records with both states.

#include <gtest/gtest.h>

#include <cstdio>

#include "pagefile/commit.h"
#include "pagefile/fileops.h"
#include "pagefile/pagefile.h"
#include "pagefile/sharing.h"
#include "tree/commit_testing.h"

namespace vlr::tree {
namespace {

using platform::fault::Plan;
using platform::fault::PowerLoss;
using testing::Change;
using testing::Records;

std::string key_for(int i) {
  char key[17];
  std::snprintf(key, sizeof key, "key%013d", i);
  return key;
}

std::string value_for(int i, char generation) {
  return std::string(60, generation) + key_for(i);
}

// Old state: 600 records. The change: 100 scattered and 100 consecutive
// records deleted, 100 rewritten longer, 100 new, so pages split, move
// between size classes and leave the tree.
struct Scenario {
  Records old_state;
  Change change;
  Records new_state;

  Scenario() {
    for (int i = 0; i < 600; ++i) old_state[key_for(i * 2)] = value_for(i * 2, 'a');
    for (int i = 0; i < 100; ++i) change.erase.push_back(key_for(i * 8));
    for (int i = 450; i < 550; ++i) change.erase.push_back(key_for(i * 2));
    for (int i = 0; i < 100; ++i) change.put[key_for(i * 8 + 2)] = value_for(i, 'b') + "longer";
    for (int i = 0; i < 100; ++i) change.put[key_for(i * 8 + 5)] = value_for(i, 'c');
    new_state = testing::applied(old_state, change);
  }
};

enum class Stop { kAtWrite, kAtFlush };

// What runs on the file after the crash, before it is checked.
enum class Then {
  kNothing,
  // Another process opens the file to update it, changes nothing and closes
  // it the way a table closes: a commit with nothing to commit, then the cut
  // at the logical end.
  kOpenChangeNothingClose,
};

int open_change_nothing_close(const std::string& name) {
  pagefile::PageFile file;
  if (pagefile::open_page_file(file, name.c_str(), testing::kOpenSharedReadWrite, nullptr) != 0) return 3;
  if (pagefile::end_access(file) != 0) return 4;
  pagefile::begin_update(file);
  if (pagefile::end_update(file) != 0) return 5;
  if (commit(file) != 0) return 6;
  pagefile::truncate_to_end(file);
  return pagefile::close_page_file(file) == 0 ? 0 : 7;
}

class CommitCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    template_name_ = folder_.file("template.vlr");
    name_ = folder_.file("data.vlr");
    testing::create_file(template_name_, scenario_.old_state);
    template_bytes_ = testing::file_bytes(template_name_);
  }

  // The commit becomes a new file's first: from nothing (an empty file, as
  // a create leaves it) to the scenario's new records.
  void start_from_an_empty_file() {
    scenario_.old_state.clear();
    scenario_.change.erase.clear();
    scenario_.new_state = testing::applied({}, scenario_.change);
    template_bytes_.clear();
  }

  // Runs the commit ended at index n; answers whether the plan stopped it.
  bool run_stopped_at(Stop stop, std::int64_t n, PowerLoss power_loss, std::uint32_t seed) {
    testing::set_file_bytes(name_, template_bytes_);
    Plan plan;
    (stop == Stop::kAtWrite ? plan.crash_at_write : plan.crash_at_flush) = n;
    plan.power_loss = power_loss;
    plan.seed = seed;
    int status = testing::run_in_child(plan, [&] {
      pagefile::PageFile file;
      if (pagefile::open_page_file(file, name_.c_str(), testing::kOpenSharedReadWrite, nullptr) != 0) return 3;
      return testing::apply_change(file, scenario_.change) == 0 ? 0 : 4;
    });
    EXPECT_TRUE(status == 0 || status == platform::fault::kCrashExitCode) << "status " << status;
    return status == platform::fault::kCrashExitCode;
  }

  // Every index in turn until the commit runs through; a torn power loss
  // tries several ways of tearing at each index.
  void crash_everywhere(Stop stop, PowerLoss power_loss, std::uint32_t seeds = 1,
                        Then then = Then::kNothing) {
    int olds = 0, news = 0;
    const int limit = testing::crash_index_limit(400);
    bool finished = false;
    for (int n = 1; n <= limit && !finished; ++n) {
      for (std::uint32_t seed = 1; seed <= seeds && !finished; ++seed) {
        const bool stopped = run_stopped_at(stop, n, power_loss, seed);
        if (then == Then::kOpenChangeNothingClose) {
          const int status = testing::run_in_child(platform::fault::Plan(),
                                                   [&] { return open_change_nothing_close(name_); });
          ASSERT_EQ(status, 0) << "stopped at " << n << ", seed " << seed;
        }
        Records state;
        const std::string problem = testing::check_file(name_, state);
        ASSERT_EQ(problem, "") << "stopped at " << n << ", seed " << seed << " size " << testing::file_bytes(name_).size();
        if (state == scenario_.old_state) {
          ++olds;
        } else {
          ASSERT_EQ(state, scenario_.new_state)
              << "neither old nor new, stopped at " << n << ", seed " << seed;
          ++news;
        }
        if (!stopped) {
          EXPECT_EQ(state, scenario_.new_state);
          finished = true;
        }
      }
    }
    EXPECT_GT(olds, 0);
    EXPECT_GT(news, 0);
  }

  testing::TestFolder folder_;
  Scenario scenario_;
  std::string template_name_, name_, template_bytes_;
};

TEST_F(CommitCrashTest, CrashAtEveryWrite) { crash_everywhere(Stop::kAtWrite, PowerLoss::kNone); }
TEST_F(CommitCrashTest, CrashAtEveryFlush) { crash_everywhere(Stop::kAtFlush, PowerLoss::kNone); }
TEST_F(CommitCrashTest, PowerLossDiscardingAtEveryFlush) {
  crash_everywhere(Stop::kAtFlush, PowerLoss::kDiscard);
}
TEST_F(CommitCrashTest, PowerLossTearingAtEveryFlush) {
  crash_everywhere(Stop::kAtFlush, PowerLoss::kTear, testing::tear_seeds(24));
}
TEST_F(CommitCrashTest, PowerLossTearingAtEveryWrite) {
  crash_everywhere(Stop::kAtWrite, PowerLoss::kTear, testing::tear_seeds(2));
}

// A crash during a new file's first commit leaves a file that opens, to
// read or to update, as the empty data file it was, or as the committed one.
TEST_F(CommitCrashTest, CrashDuringTheFirstCommitOfANewFile) {
  start_from_an_empty_file();
  crash_everywhere(Stop::kAtWrite, PowerLoss::kNone);
  crash_everywhere(Stop::kAtFlush, PowerLoss::kDiscard);
  crash_everywhere(Stop::kAtFlush, PowerLoss::kTear, testing::tear_seeds(4));
}

// A process that opens the file for update after the crash and changes
// nothing must still settle the journal before it cuts the file at its end.
TEST_F(CommitCrashTest, CrashAtEveryWriteThenAnUpdateThatChangesNothing) {
  crash_everywhere(Stop::kAtWrite, PowerLoss::kNone, 1, Then::kOpenChangeNothingClose);
}
TEST_F(CommitCrashTest, CrashAtEveryFlushThenAnUpdateThatChangesNothing) {
  crash_everywhere(Stop::kAtFlush, PowerLoss::kNone, 1, Then::kOpenChangeNothingClose);
  crash_everywhere(Stop::kAtFlush, PowerLoss::kTear, testing::tear_seeds(4),
                   Then::kOpenChangeNothingClose);
}

// A write error in phase 1 (disk full) leaves the file as it was and
// answers the error; one after the journal is armed no longer loses the
// commit.
TEST_F(CommitCrashTest, WriteErrorLeavesTheFileAsItWasOrCommitted) {
  bool saw_error = false;
  for (int n = 1;; ++n) {
    testing::set_file_bytes(name_, template_bytes_);
    Plan plan;
    plan.fail_write = n;
    plan.write_error = 112;
    int status = testing::run_in_child(plan, [&] {
      pagefile::PageFile file;
      if (pagefile::open_page_file(file, name_.c_str(), testing::kOpenSharedReadWrite, nullptr) != 0) return 3;
      int result = testing::apply_change(file, scenario_.change);
      if (result != 0 && result != 112) return 4;
      if (result == 112 && file.sharing().changed) return 5;  // the changes must be gone
      bool failed = platform::fault::writes_seen() >= n;
      pagefile::close_page_file(file);
      return result == 112 ? 10 : (failed ? 11 : 12);
    });
    ASSERT_TRUE(status == 10 || status == 11 || status == 12) << "status " << status << " at " << n;
    Records state;
    ASSERT_EQ(testing::check_file(name_, state), "") << "write " << n;
    if (status == 10) {
      saw_error = true;
      ASSERT_EQ(state, scenario_.old_state) << "write " << n;
    } else {
      ASSERT_EQ(state, scenario_.new_state) << "write " << n;
    }
    if (status == 12) break;  // the commit needed fewer writes than n
  }
  EXPECT_TRUE(saw_error);
}

}  // namespace
}  // namespace vlr::tree
