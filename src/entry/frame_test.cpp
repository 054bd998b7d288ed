#include <string>

#include "entry/attach.h"
#include "entry/driver.h"
#include "entry/entry_testing.h"
#include "entry/trap.h"
#include "host/alloc.h"
#include "host/errorstate.h"
#include "host/strings.h"
#include "pagefile/corruption.h"
#include "program/statements.h"

using host::Op;

// Fields of the packed blocks are read by value (unary +) in checks: the test
// macros bind references, and a packed field cannot give one.
namespace vlr::entry {
namespace {

using host::HostError;

using testing::DriverTest;
// A code the dispatch list does not have.
constexpr Op kUnlisted = static_cast<Op>(200);

class FrameTest : public DriverTest {
 protected:
  program::DeclaredFile file_{testing::small_declaration()};
};

int handler_runs = 0;
HostError counting_handler(tables::Call&) {
  ++handler_runs;
  return HostError::kNone;
}
HostError mismatching_handler(tables::Call&) { return HostError::kMismatch; }
HostError failing_handler(tables::Call&) { return HostError::kNoRecord; }
HostError reported_handler(tables::Call& call) {
  Hst$seterror(93);
  call.value = 7;
  return HostError::kAlreadySet;
}
HostError corrupting_handler(tables::Call&) { pagefile::raise_corruption(1477); }
// Without driver state the frame never arms the trap for the file, so the
// value is delivered directly.
HostError delivering_handler(tables::Call&) { throw pagefile::DataCorruption(1477); }
int deep_depth = 0;
HostError inner_handler(tables::Call&) {
  deep_depth = ErrorTrap::depth();
  pagefile::raise_corruption(2172);
}
HostError outer_handler(tables::Call& call) {
  std::intptr_t words[1] = {0};
  VELLANOR(host::code(Op::kAtStart), call.file, words);
  call.value = 5;
  return HostError::kNone;
}

// Handlers standing in for the record access of a file whose records are
// reached by position texts.
std::vector<std::string> statements;
std::string position_now;
HostError next_error = HostError::kNone;
HostError reset_handler(tables::Call& call) {
  statements.push_back("reset " + std::string(call.string(0)));
  return HostError::kNone;
}
HostError next_handler(tables::Call&) {
  statements.push_back("next");
  return next_error;
}
HostError position_handler(tables::Call& call) {
  statements.push_back("position");
  call.text = position_now;
  return HostError::kNone;
}

class RepositionTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    statements.clear();
    next_error = HostError::kNone;
    file_.run(Op::kNoOp);
    host::OpenTable* t = file_.table();
    t->state_word |= host::kStateOpen;
    t->pending_reposition = _drv_MakeCSTRING("P1", 2);
    t->pending_reposition_length = 2;
  }
  ScopedHandler reset_{Op::kResetFileToPosition, &reset_handler};
  ScopedHandler next_{Op::kNext, &next_handler};
  ScopedHandler position_{Op::kPosition, &position_handler};
};

// The nested read lands on "P1", equal to the kept text, so no second reset follows; the last
// "next" is the read the caller asked for.
TEST_F(RepositionTest, ReadReachingTheKeptPositionLeavesIt) {
  position_now = "P1";
  EXPECT_EQ(file_.run(Op::kNext).error, 0);
  EXPECT_EQ(statements, (std::vector<std::string>{"reset P1", "next", "position", "next"}));
  EXPECT_NE(+file_.table()->pending_reposition, nullptr);  // dropped only by host flag bit 5
}

TEST_F(RepositionTest, ReadReachingAnotherPositionResetsThere) {
  position_now = "P2";
  file_.table()->host_flags = host::kHostFlagDropReposition | host::kHostFlagKeepLast;
  EXPECT_EQ(file_.run(Op::kNext).error, 0);
  // With host flag bit 2 each next also takes the position it reached.
  EXPECT_EQ(statements, (std::vector<std::string>{"reset P1", "next", "position", "position",
                                                  "reset P2", "next", "position"}));
  EXPECT_EQ(+file_.table()->pending_reposition, nullptr);
  EXPECT_EQ(std::string(file_.table()->order_position, 2), "P2");
}

// When the nested read fails, the file is put back to "P1" and no position is asked for. The
// caller's own read still runs and is the second "next".
TEST_F(RepositionTest, FailedReadResetsToTheKeptPositionAgain) {
  next_error = HostError::kNoRecord;
  file_.run(Op::kNext);
  EXPECT_EQ(statements, (std::vector<std::string>{"reset P1", "next", "reset P1", "next"}));
}

// The error code and the pushed text are set up beforehand as things the call could disturb: 33
// must still be set and the stack must still hold one text. Neither driver state nor a service
// call may appear.
TEST_F(FrameTest, Operation74TouchesNothing) {
  Hst$seterror(33);
  Hst$PushCString("left alone");
  host::clear_service_calls();
  EXPECT_EQ(VELLANOR(host::code(Op::kTouchNothing), file_.fcb(), nullptr), 0);
  EXPECT_EQ(file_.table(), nullptr);
  EXPECT_EQ(host::string_stack_depth(), 1u);
  EXPECT_EQ(_Hst$ErrCodeVal(), 33);
  EXPECT_TRUE(services().empty());
  // The text pushed above was never consumed, so it is taken off here.
  host::clear_string_stack();
}

// The first update carries 1 for a fresh attach and the second 0. Activation happens once, while
// the threaded open is made for both operations.
TEST_F(FrameTest, FirstOperationAttachesAndSaysSo) {
  file_.run(Op::kNoOp);
  file_.run(Op::kNoOp);
  auto updates = calls_of("_drv_update_state");
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_EQ(updates[0].value, 1);
  EXPECT_EQ(updates[1].value, 0);
  EXPECT_EQ(calls_of("Hst$activate_drv").size(), 1u);
  EXPECT_EQ(calls_of("Hst$ThreadedFileOpen").size(), 2u);
}

TEST_F(FrameTest, DetachWithoutDriverStateOnlyTellsTheHost) {
  program::Result result = file_.run(Op::kDetach, {}, {0});
  EXPECT_EQ(result.error, 0);
  EXPECT_EQ(file_.table(), nullptr);
  EXPECT_EQ(services(), (std::vector<std::string>{"Hst$ThreadedFileOpen", "Hst$deactivate_drv"}));
}

TEST_F(FrameTest, CloseWithoutDriverStateAttachesNothing) {
  EXPECT_EQ(file_.run(Op::kClose).error, 0);
  EXPECT_EQ(file_.table(), nullptr);
}

// The block count is taken before the attach, so coming back to it shows that detach released
// everything the attach allocated. The list also fixes the order: the host is told of the close
// before the driver is deactivated.
TEST_F(FrameTest, DetachClosesAndDestroysTheDriverState) {
  const std::int64_t baseline = host::live_blocks();
  file_.run(Op::kNoOp);
  host::clear_service_calls();
  EXPECT_EQ(file_.run(Op::kDetach, {}, {0}).error, 0);
  EXPECT_EQ(file_.table(), nullptr);
  EXPECT_EQ(host::live_blocks(), baseline);
  EXPECT_EQ(services(), (std::vector<std::string>{"Hst$ThreadedFileOpen", "Hst$ThreadedFileClose",
                                                 "Hst$activate_drv", "_drv_update_state",
                                                 "Hst$deactivate_drv"}));
}

// The mismatched state outlives the failing call. The next operation first detaches it and then
// attaches a new one, so a single kNoOp logs two updates: one for kDetach, then one for kNoOp with
// value 1.
TEST_F(FrameTest, MismatchDetachesBeforeTheNextOperationAttachesAfresh) {
  ScopedHandler handler(Op::kEmpty, &mismatching_handler);
  EXPECT_EQ(file_.run(Op::kEmpty).error, 47);
  ASSERT_NE(file_.table(), nullptr);
  EXPECT_EQ(+file_.table()->mismatch, 1);
  host::clear_service_calls();
  EXPECT_EQ(file_.run(Op::kNoOp).error, 0);
  ASSERT_NE(file_.table(), nullptr);
  EXPECT_EQ(+file_.table()->mismatch, 0);
  auto updates = calls_of("_drv_update_state");
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_EQ(updates[0].operation, host::code(Op::kDetach));
  EXPECT_EQ(updates[1].operation, host::code(Op::kNoOp));
  EXPECT_EQ(updates[1].value, 1);
  EXPECT_EQ(calls_of("Hst$deactivate_drv").size(), 1u);
}

TEST_F(FrameTest, AtStartAndAtEndAnswerOneOnError) {
  ScopedHandler at_start(Op::kAtStart, &failing_handler);
  ScopedHandler at_end(Op::kAtEnd, &failing_handler);
  ScopedHandler other(Op::kEmpty, &failing_handler);
  for (Op operation : {Op::kAtStart, Op::kAtEnd, Op::kEmpty}) {
    SCOPED_TRACE(host::operation_name(operation));
    program::Result result = file_.run(operation);
    EXPECT_EQ(result.error, 33);
    EXPECT_EQ(result.value, operation == Op::kEmpty ? 0 : 1);
  }
}

TEST_F(FrameTest, UnknownOperationAnswers80ThroughTheHost) {
  program::Result result = file_.run(kUnlisted);
  EXPECT_EQ(result.value, 0);
  EXPECT_EQ(result.error, 80);
  EXPECT_EQ(result.state.file_name, "small.vlr");
  EXPECT_EQ(+file_.table()->operation_error, 80);
}

TEST_F(FrameTest, HostRefusesRecordOperationsOnAFileNotOpen) {
  handler_runs = 0;
  ScopedHandler handler(Op::kNext, &counting_handler);
  EXPECT_EQ(file_.run(Op::kNext).error, 37);
  EXPECT_EQ(handler_runs, 0);
  file_.table()->state_word |= host::kStateOpen;
  EXPECT_EQ(file_.run(Op::kNext).error, 0);
  EXPECT_EQ(handler_runs, 1);
}

TEST_F(FrameTest, AlreadyReportedErrorIsNotReportedAgain) {
  ScopedHandler handler(Op::kEmpty, &reported_handler);
  program::Result result = file_.run(Op::kEmpty);
  EXPECT_EQ(result.error, 93);
  EXPECT_EQ(result.value, 7);
  EXPECT_EQ(result.state.file_name, "");
  EXPECT_EQ(+file_.table()->operation_error, 0);
}

TEST_F(FrameTest, CorruptionIsPendingUntilClose) {
  ScopedHandler handler(Op::kEmpty, &corrupting_handler);
  program::Result caught = file_.run(Op::kEmpty);
  EXPECT_EQ(caught.error, 90);
  EXPECT_EQ(caught.state.file_code, "1477");
  EXPECT_EQ(caught.state.file_message, "Possible data corruption in file");
  EXPECT_EQ(+file_.table()->pending_corruption, 1477);

  for (int i = 0; i < 2; ++i) {
    program::Result again = file_.run(Op::kNoOp);
    EXPECT_EQ(again.error, 90);
    EXPECT_EQ(again.state.file_code, "1477");
  }
  program::Result name = file_.run(Op::kName);
  EXPECT_EQ(name.error, 0);
  EXPECT_EQ(name.text, "small.vlr");
  EXPECT_EQ(file_.run(Op::kClose).error, 0);
  EXPECT_EQ(+file_.table()->pending_corruption, 0);
  EXPECT_EQ(file_.run(Op::kNoOp).error, 0);
}

TEST_F(FrameTest, PendingCorruptionUsesTheHostMessageCut) {
  const std::string long_text(300, 'm');
  host::set_message(4101, long_text.c_str());
  ScopedHandler handler(Op::kEmpty, &corrupting_handler);
  file_.run(Op::kEmpty);
  program::Result again = file_.run(Op::kNoOp);
  host::set_message(4101, nullptr);
  EXPECT_EQ(again.state.file_message, std::string(219, 'm'));
}

TEST_F(FrameTest, CorruptionWithoutDriverStateIs37) {
  ScopedHandler handler(Op::kEmpty, &delivering_handler);
  host::fail_allocation(1);  // the OpenTable cannot be allocated
  program::Result result = file_.run(Op::kEmpty);
  EXPECT_EQ(file_.table(), nullptr);
  EXPECT_EQ(result.error, 37);
}

TEST_F(FrameTest, CorruptionDuringAnEventDrivenBuildRaisesTheDoneEvent) {
  file_.run(Op::kNoOp);
  file_.table()->state_word |= host::kStateBuildRunning;
  ScopedHandler handler(Op::kEmpty, &corrupting_handler);
  host::clear_service_calls();
  EXPECT_EQ(file_.run(Op::kEmpty).error, 90);
  auto events = calls_of("Wsl$DoEvent");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].operation, 5698);
  EXPECT_EQ(events[0].value, 1);
}

// The log is not cleared before the second operation, so a count that stays at 1 means the host's
// bit suppressed tracing while the switch was still on.
TEST_F(FrameTest, TracingFollowsTheSwitchAndTheHostsBit) {
  file_.run(Op::kNoOp);
  file_.table()->tracing = 1;
  host::clear_service_calls();
  file_.run(kUnlisted);
  auto traced = calls_of("_drv_TraceOp");
  ASSERT_EQ(traced.size(), 1u);
  EXPECT_EQ(traced[0].operation, host::code(kUnlisted));
  EXPECT_EQ(traced[0].error, 80);
  file_.fcb()->run_time_bits = kRunTimeNoTrace;
  file_.run(Op::kNoOp);
  EXPECT_EQ(calls_of("_drv_TraceOp").size(), 1u);
}

TEST_F(FrameTest, RemoteFileWithoutRemoteSupport) {
  file_.fcb()->run_time_bits = kRunTimeRemote;
  program::Result result = file_.run(Op::kName);
  EXPECT_EQ(result.error, 80);
  EXPECT_EQ(result.text, "");
  EXPECT_EQ(file_.table(), nullptr);
  file_.fcb()->run_time_bits = 0;
}

TEST_F(FrameTest, TrapsNest) {
  ScopedHandler outer(Op::kEmpty, &outer_handler);
  ScopedHandler inner(Op::kAtStart, &inner_handler);
  program::Result result = file_.run(Op::kEmpty);
  EXPECT_EQ(deep_depth, 2);
  EXPECT_EQ(ErrorTrap::depth(), 0);
  EXPECT_EQ(result.value, 5);
  EXPECT_EQ(result.error, 90);  // the inner call's report stays in the host's state
  EXPECT_EQ(+file_.table()->pending_corruption, 2172);
}

TEST_F(FrameTest, RegisterOnAFileNotOpenGivesTheDriverStateBack) {
  program::Result result = file_.run(Op::kSend, {"REGISTER"});
  EXPECT_EQ(result.error, 0);
  EXPECT_EQ(result.value, reinterpret_cast<std::intptr_t>(&VLR_DrvReg));
  EXPECT_EQ(result.text, "");
  EXPECT_EQ(file_.table(), nullptr);
  EXPECT_EQ(host::string_stack_depth(), 0u);
}

TEST_F(FrameTest, RegisterOnAnOpenFileKeepsTheDriverState) {
  file_.run(Op::kNoOp);
  file_.table()->state_word |= host::kStateOpen;
  program::Result result = file_.run(Op::kSend, {"REGISTER"});
  EXPECT_EQ(result.text, std::to_string(reinterpret_cast<std::uintptr_t>(&VLR_DrvReg)));
  EXPECT_NE(file_.table(), nullptr);
  // Case counts: any other text is a driver string, and this one names none.
  program::Result other = file_.run(Op::kSend, {"register"});
  EXPECT_EQ(other.error, 0);
  EXPECT_EQ(other.text, "");
  EXPECT_NE(file_.table(), nullptr);
}

// Every other text is a driver string; the full-build option it sets is the
// one property 29232 reads.
TEST_F(FrameTest, OtherTextsAreDriverStrings) {
  EXPECT_EQ(file_.run(Op::kSend, {"fullbuild=on"}).text, "OFF");
  EXPECT_EQ(file_.run(Op::kFileProperty, {"29232"}, {0}).text, "1");
  program::Result refused = file_.run(Op::kSend, {"PNMQ=1"});
  EXPECT_EQ(refused.error, 5);
  EXPECT_EQ(refused.text, "");
}

TEST_F(FrameTest, NamesFollowTheDeclarationUnlessKept) {
  file_.run(Op::kNoOp);
  const char* renamed = "renamed.vlr";
  file_.fcb()->name = renamed;
  file_.fcb()->name_length = kTextZeroTerminated;
  file_.run(Op::kNoOp);
  EXPECT_STREQ(file_.table()->file_name, "small.vlr");  // 56 does not refresh
  file_.table()->keep_bits = host::kKeepOwner;
  file_.run(Op::kName);
  EXPECT_STREQ(file_.table()->file_name, "renamed.vlr");
  file_.table()->keep_bits = host::kKeepName;
  const char* again = "again.vlr";
  file_.fcb()->name = again;
  EXPECT_EQ(file_.run(Op::kName).text, "again.vlr");
  EXPECT_STREQ(file_.table()->file_name, "renamed.vlr");
  file_.table()->state_word |= host::kStateOpen;
  EXPECT_EQ(file_.run(Op::kName).text, "renamed.vlr");
}

// With host flag bit 2 the last operation that set an order or read in it
// is kept, with the error of every operation; bit 4 keeps the operation that
// read the current record, none without one.
TEST_F(FrameTest, HostFlagsKeepTheLastOperation) {
  ScopedHandler set_key(Op::kSetKey, &counting_handler);
  file_.run(Op::kNoOp);
  file_.table()->state_word |= host::kStateOpen;
  file_.table()->host_flags = host::kHostFlagKeepLast | host::kHostFlagKeepOperation;
  file_.table()->last_read_operation = host::code(Op::kGetByKey);
  file_.run_on_key(Op::kSetKey, 0);
  EXPECT_EQ(+file_.table()->last_operation, host::code(Op::kSetKey));
  EXPECT_EQ(+file_.table()->last_read_operation, 0);  // the table has no current record
  file_.run(Op::kRecordNumber);
  EXPECT_EQ(+file_.table()->last_operation, host::code(Op::kSetKey));
  EXPECT_EQ(+file_.table()->last_error, 37);
  file_.table()->host_flags = 0;
  file_.run(Op::kSetFile);
  EXPECT_EQ(+file_.table()->last_operation, host::code(Op::kSetKey));
  Hst$seterror(33);
  file_.table()->host_flags = host::kHostFlagClearError;
  EXPECT_EQ(VELLANOR(host::code(Op::kNoOp), file_.fcb(), nullptr), 0);
  EXPECT_EQ(_Hst$ErrCodeVal(), 0);
}

}  // namespace
}  // namespace vlr::entry
