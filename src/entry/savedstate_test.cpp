// Saving a file's access state and restoring it through the host's
// statements, on real data files.
#include "entry/savedstate.h"

#include <string>
#include <vector>

#include "entry/driver.h"
#include "entry/records_testing.h"
#include "host/errorstate.h"
#include "tables/opentable.h"

using host::Op;

namespace vlr::entry {
namespace {

using program::DeclaredFile;
using program::FileDeclaration;
using testing::Child;
using testing::kById;
using testing::kByName;
using testing::kShared;

// Each test saves with the helpers here, disturbs the file, restores and looks at what came back.
// Errors are compared as plain numbers.
class SavedState : public testing::RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    five().reset();
  }
  void TearDown() override {
    // A test that forgets to free a state fails here, so every save needs its free_state.
    EXPECT_EQ(live_saved_states(), 0u);
    RecordsTest::TearDown();
  }

  // The people table as a program that saves states declares it: the
  // host keeps the last operation, its position and the record read.
  FileDeclaration saving() const {
    FileDeclaration d = people();
    d.host_flags(host::kHostFlagKeepLast | host::kHostFlagKeepOperation);
    return d;
  }

  // The returned word is the state's address; it belongs to the test until free_state.
  static std::intptr_t save(DeclaredFile& f) {
    program::Result saved = f.run(Op::kSaveState);
    EXPECT_EQ(saved.error, 0);
    EXPECT_NE(saved.value, 0);
    return saved.value;
  }
  static int restore(DeclaredFile& f, std::intptr_t state) { return f.run(Op::kRestoreState, {}, {state}).error; }
  static void free_state(DeclaredFile& f, std::intptr_t state) {
    EXPECT_EQ(f.run(Op::kFreeState, {}, {state}).error, 0);
  }
  static bool is_open(DeclaredFile& f) { return (f.table()->state_word & host::kStateOpen) != 0; }
  // Use this only while the file is open, since Table::of gives nullptr for one that is not.
  static tables::AccessState& access(DeclaredFile& f) { return tables::Table::of(f.table())->access(); }
};

// In name order: alice (10), alice (20), bob (50), carol (30), dave (40).
TEST_F(SavedState, AReadInAKeyIsReadAgainAfterACloseAndTheOrderGoesOn) {
  auto f = open(saving());
  f->run_on_key(Op::kSetKey, kByName);
  // Three reads in name order pass 10 and 20 and stop at 50.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(f->run(Op::kNext).error, 0);
  ASSERT_EQ(id(*f), 50);
  const std::intptr_t state = save(*f);
  ASSERT_EQ(f->run(Op::kClose).error, 0);
  // Blanking the buffer makes sure that the 50 seen below was read again and is not left over.
  fill(*f, 0, "");
  // The first round starts from a closed file and the second from an open one that has been walked
  // to its end, so both the reopening and the moving back are tried.
  for (int round = 0; round < 2; ++round) {  // restoring twice gives the same state
    EXPECT_EQ(restore(*f, state), 0);
    EXPECT_TRUE(is_open(*f));
    EXPECT_EQ(+f->table()->access_code, kShared);
    EXPECT_EQ(id(*f), 50);
    // The key number reported counts from 1, hence the + 1.
    EXPECT_EQ(f->run(Op::kCurrentKeyNumber).value, kByName + 1);
    EXPECT_EQ(walk(*f, Op::kNext), (std::vector<std::int32_t>{30, 40}));
  }
  free_state(*f, state);
}

TEST_F(SavedState, ADirectReadIsReadAgainAsTheFileHoldsItNow) {
  auto f = open(saving());
  fill(*f, 50, "");
  ASSERT_EQ(f->run_on_key(Op::kGetByKey, kById).error, 0);
  const std::intptr_t state = save(*f);
  {
    auto other = open();
    fill(*other, 50, "");
    ASSERT_EQ(other->run_on_key(Op::kGetByKey, kById).error, 0);
    fill(*other, 50, "robert");
    // The record changes in the file after the save, so the state's own record copy still says
    // bob.
    ASSERT_EQ(other->run(Op::kPut).error, 0);
  }
  fill(*f, 0, "nobody");
  EXPECT_EQ(restore(*f, state), 0);
  EXPECT_EQ(id(*f), 50);
  // The name robert shows that restore reads the file and does not put the saved record copy back.
  EXPECT_EQ(name(*f), "robert");
  free_state(*f, state);
}

// A read followed by a new order: the record is read again where it is, and
// the order is set again.
TEST_F(SavedState, AReadBeforeANewOrderIsReadAgainAndTheOrderSetAgain) {
  auto f = open(saving());
  f->run_on_key(Op::kSetKey, kById);
  ASSERT_EQ(f->run(Op::kNext).error, 0);
  ASSERT_EQ(f->run(Op::kNext).error, 0);
  // The last operation is now kSetKey while the last read is still kNext, which sends restore
  // through the record's own position and then replay_order.
  f->run_on_key(Op::kSetKey, kByName);
  const std::intptr_t state = save(*f);
  ASSERT_EQ(f->run(Op::kClose).error, 0);
  EXPECT_EQ(restore(*f, state), 0);
  EXPECT_EQ(id(*f), 20);
  // All five come back, from the start of the name order: rereading 20 did not move the new order.
  EXPECT_EQ(walk(*f, Op::kNext), (std::vector<std::int32_t>{10, 20, 50, 30, 40}));
  free_state(*f, state);
}

TEST_F(SavedState, AnOrderSetWithoutAReadIsSetAgain) {
  auto f = open(saving());
  fill(*f, 30, "");
  ASSERT_EQ(f->run_on_key(Op::kGetByKey, kById).error, 0);
  // The direct read serves only to learn carol's record number; the close and reopen then separate
  // it from the state to be saved.
  const std::intptr_t carol = number(*f);
  ASSERT_EQ(f->run(Op::kClose).error, 0);
  ASSERT_EQ(f->run(Op::kOpen, {}, {kShared}).error, 0);
  f->run_on_key(Op::kSetKeyAtNumber, kByName, {}, {carol});
  const std::intptr_t state = save(*f);
  ASSERT_EQ(f->run(Op::kClose).error, 0);
  // Cleared just before the restore, so the calls searched below come from the replay alone.
  host::clear_service_calls();
  EXPECT_EQ(restore(*f, state), 0);
  bool replayed = false;
  for (const host::ServiceCall& call : calls_of("_drv_update_state")) {
    replayed = replayed || call.operation == host::code(Op::kSetKeyAtNumber);
  }
  EXPECT_TRUE(replayed);
  // The name order starts at carol's record, so 30 is read first and then 40.
  EXPECT_EQ(walk(*f, Op::kNext), (std::vector<std::int32_t>{30, 40}));
  free_state(*f, state);
}

TEST_F(SavedState, ARecordGoneSinceIs35) {
  auto f = open(saving());
  f->run_on_key(Op::kSetKey, kById);
  ASSERT_EQ(f->run(Op::kNext).error, 0);
  ASSERT_EQ(f->run(Op::kNext).error, 0);
  const std::intptr_t state = save(*f);
  {
    auto other = open();
    fill(*other, 20, "");
    ASSERT_EQ(other->run_on_key(Op::kGetByKey, kById).error, 0);
    ASSERT_EQ(other->run(Op::kDelete).error, 0);
  }
  // The reset goes to where 20 was and kNext lands on 30; the two positions differ, so the answer
  // is 35 although a record was read.
  EXPECT_EQ(restore(*f, state), 35);
  EXPECT_EQ(id(*f), 30);  // the record that followed
  free_state(*f, state);
}

TEST_F(SavedState, HoldsAndWatchesAskedForAndTaken) {
  auto f = open(saving());
  f->run_on_key(Op::kSetKey, kById);
  ASSERT_EQ(f->run(Op::kNext).error, 0);
  // Both are asked for after the read of 10, so they are still waiting for a next read when the
  // state is saved.
  f->run(Op::kWatch);
  f->run(Op::kHoldFor, {}, {3});
  const std::intptr_t pending = save(*f);
  ASSERT_EQ(f->run(Op::kClose).error, 0);
  EXPECT_EQ(restore(*f, pending), 0);
  EXPECT_EQ(id(*f), 10);
  EXPECT_TRUE(access(*f).watch_requested);
  EXPECT_TRUE(access(*f).hold_requested);
  EXPECT_EQ(+f->table()->hold_time, 3);
  // The requests were replayed after 10 was read again; had they come earlier, that read would
  // have taken the hold.
  EXPECT_FALSE(access(*f).held);

  ASSERT_EQ(f->run(Op::kNext).error, 0);  // takes the hold and the watch
  ASSERT_TRUE(access(*f).held);
  const std::intptr_t taken = save(*f);
  ASSERT_EQ(f->run(Op::kClose).error, 0);
  EXPECT_EQ(restore(*f, taken), 0);
  EXPECT_EQ(id(*f), 20);
  EXPECT_TRUE(access(*f).held);
  EXPECT_TRUE(access(*f).watched);
  // Here the hold was replayed before the reread of 20, which took it, so nothing is left
  // requested.
  EXPECT_FALSE(access(*f).hold_requested);
  free_state(*f, pending);
  free_state(*f, taken);
}

TEST_F(SavedState, StreamingAndTheTableLockAreTakenAgain) {
  std::unique_ptr<DeclaredFile> theirs;
  Child other([&] {
    theirs = open();
    return std::to_string(theirs->run(Op::kLockWait, {}, {0}).error);
  });
  auto f = open(saving());
  ASSERT_EQ(f->run(Op::kStream).error, 0);
  ASSERT_EQ(f->run(Op::kLock).error, 0);
  const std::intptr_t state = save(*f);
  ASSERT_EQ(f->run(Op::kClose).error, 0);
  // Both bits are off after the close, so finding them set again below can only be the restore's
  // doing.
  EXPECT_EQ(f->table()->state_word & (host::kStateStreaming | host::kStateLocked), 0u);
  EXPECT_EQ(restore(*f, state), 0);
  EXPECT_EQ(f->table()->state_word & (host::kStateStreaming | host::kStateLocked), host::kStateStreaming | host::kStateLocked);
  EXPECT_EQ(+f->table()->stream, 1);
  // The other side asks for the lock with a wait of 0 and is refused with 32, so the lock is
  // really held and not merely flagged.
  EXPECT_EQ(other.run(), "32");
  free_state(*f, state);
}

TEST_F(SavedState, AClosedStateClosesAnOpenFileAndNothingElse) {
  DeclaredFile f(saving());
  // kNoOp gives the file a driver state without opening it; saving needs one.
  f.run(Op::kNoOp);
  const std::intptr_t state = save(f);
  ASSERT_EQ(f.run(Op::kOpen, {}, {kShared}).error, 0);
  f.run_on_key(Op::kSetKey, kById);
  host::clear_service_calls();
  EXPECT_EQ(restore(f, state), 0);
  EXPECT_FALSE(is_open(f));
  std::vector<int> run;
  for (const host::ServiceCall& call : calls_of("_drv_update_state")) run.push_back(call.operation);
  // The close is recorded ahead of the restore that ran it, and no order statement follows,
  // although a key order was set in between.
  EXPECT_EQ(run, (std::vector<int>{host::code(Op::kClose), host::code(Op::kRestoreState)}));
  free_state(f, state);
}

// The host's error state as it was when the state was saved comes back first.
TEST_F(SavedState, TheErrorStateComesBack) {
  DeclaredFile f(saving());
  f.run(Op::kNoOp);
  std::intptr_t words[1] = {0};
  Hst$seterror(33);
  const std::intptr_t state = VELLANOR(host::code(Op::kSaveState), f.fcb(), words);
  ASSERT_NE(state, 0);
  // With the error cleared after the save, the 33 read at the end can come only from the restore.
  Hst$clearerror();
  words[0] = state;
  VELLANOR(host::code(Op::kRestoreState), f.fcb(), words);
  EXPECT_EQ(_Hst$ErrCodeVal(), 33);
  free_state(f, state);
}

TEST_F(SavedState, AStateOfAnotherFileIs47) {
  auto mine = open(saving());
  auto theirs = open(saving());
  const std::intptr_t state = save(*theirs);
  // Both declarations name the same data file, but a state belongs to one HostFCB, so the other is
  // refused.
  EXPECT_EQ(restore(*mine, state), 47);
  free_state(*theirs, state);
}

// Only addresses the driver handed out and has not freed are followed; any
// other word is no saved state.
TEST_F(SavedState, OnlyTheDriversOwnLiveStatesAreFollowed) {
  auto f = open(saving());
  const std::intptr_t kept = save(*f);
  const std::intptr_t freed = save(*f);
  free_state(*f, freed);
  int local = 0;
  // Zero, a freed state, an address that is no state, one 8 bytes into a live state and an
  // arbitrary number. No state is saved after the free, so the freed address cannot have come back
  // into use as one.
  const std::intptr_t made_up[] = {0, freed, reinterpret_cast<std::intptr_t>(&local), kept + 8, 0x12345678};
  for (std::intptr_t word : made_up) {
    EXPECT_EQ(restore(*f, word), 78) << word;
    free_state(*f, word);
  }
  // The frees of made-up words must leave the kept state alone; it is still counted and still
  // restores.
  EXPECT_EQ(live_saved_states(), 1u);
  EXPECT_EQ(restore(*f, kept), 0);
  free_state(*f, kept);
}

}  // namespace
}  // namespace vlr::entry
