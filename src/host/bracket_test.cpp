#include "host/bracket.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using host::Op;
using host::kStateHeld;
using host::kStateHoldPending;
using host::kStateLocked;
using host::kStateOpen;
using host::kStateStreaming;
using host::kStateWatched;
using host::kStateWatchPending;

struct Step {
  Op op;
  int error;
};

struct Case {
  const char* what;
  std::vector<Step> steps;
  std::uint32_t state;
};

// The state word the host keeps after each list of operations on an open
// file, from a clear state word.
const Case kCases[] = {
    {"open", {{Op::kOpen, 0}}, kStateOpen},
    {"open refused", {{Op::kOpen, 5}}, 0},
    {"stream, lock", {{Op::kOpen, 0}, {Op::kStream, 0}, {Op::kLock, 0}}, kStateOpen | kStateStreaming | kStateLocked},
    {"flush the stream, unlock",
     {{Op::kOpen, 0}, {Op::kStream, 0}, {Op::kLockWait, 0}, {Op::kFlushStream, 0}, {Op::kUnlock, 0}},
     kStateOpen},
    {"a lock not taken", {{Op::kOpen, 0}, {Op::kLock, 32}}, kStateOpen},
    {"watch and hold asked for", {{Op::kOpen, 0}, {Op::kWatch, 0}, {Op::kHoldFor, 0}},
     kStateOpen | kStateWatchPending | kStateHoldPending},
    {"taken by the read", {{Op::kOpen, 0}, {Op::kWatch, 0}, {Op::kHold, 0}, {Op::kNext, 0}},
     kStateOpen | kStateWatched | kStateHeld},
    {"spent by a read that finds nothing, the record kept",
     {{Op::kOpen, 0}, {Op::kHold, 0}, {Op::kNext, 0}, {Op::kWatch, 0}, {Op::kNext, 33}}, kStateOpen | kStateHeld},
    {"a read that loads nothing forgets the record",
     {{Op::kOpen, 0}, {Op::kHold, 0}, {Op::kGetByNumber, 0}, {Op::kGetByKey, 35}}, kStateOpen},
    {"the next read forgets the hold", {{Op::kOpen, 0}, {Op::kHold, 0}, {Op::kNext, 0}, {Op::kNext, 0}}, kStateOpen},
    {"skip spends the requests", {{Op::kOpen, 0}, {Op::kHold, 0}, {Op::kWatch, 0}, {Op::kSkip, 0}}, kStateOpen},
    {"release", {{Op::kOpen, 0}, {Op::kWatch, 0}, {Op::kHold, 0}, {Op::kNext, 0}, {Op::kRelease, 0}},
     kStateOpen | kStateWatched},
    {"put, even refused", {{Op::kOpen, 0}, {Op::kWatch, 0}, {Op::kHold, 0}, {Op::kNext, 0}, {Op::kPut, 89}},
     kStateOpen},
    {"close", {{Op::kOpen, 0}, {Op::kStream, 0}, {Op::kLock, 0}, {Op::kWatch, 0}, {Op::kClose, 0}}, 0},
    {"detach", {{Op::kOpen, 0}, {Op::kLock, 0}, {Op::kDetach, 5}}, 0},
};

TEST(CallBracketTest, TheHostKeepsItsBitsOfTheStateWord) {
  for (const Case& c : kCases) {
    host::OpenTable table{};
    for (const Step& step : c.steps) _drv_update_state(&table, nullptr, host::code(step.op), step.error, 0);
    EXPECT_EQ(+table.state_word, c.state) << c.what;
  }
}

TEST(CallBracketTest, TheHostFlagsComeFromTheDeclarationWhenTheStateAttaches) {
  HostFCB file{};
  file.host_flags = host::kHostFlagKeepLast;
  host::OpenTable table{};
  table.file = &file;
  _drv_update_state(&table, nullptr, host::code(Op::kNoOp), 0, 1);
  EXPECT_EQ(+table.host_flags, host::kHostFlagKeepLast);
  table.host_flags = 0;
  _drv_update_state(&table, nullptr, host::code(Op::kNoOp), 0, 0);
  EXPECT_EQ(+table.host_flags, 0u);
}

TEST(CallBracketTest, HostKeepsTheOpenBit) {
  host::OpenTable table{};
  EXPECT_EQ(_drv_check_state(&table, nullptr, 24, nullptr, 0), 37);
  EXPECT_EQ(_drv_check_state(&table, nullptr, 56, nullptr, 0), 0);
  _drv_update_state(&table, nullptr, 25, 5, 0);
  EXPECT_EQ(+table.state_word & host::kStateOpen, 0u);
  _drv_update_state(&table, nullptr, 25, 0, 0);
  EXPECT_EQ(_drv_check_state(&table, nullptr, 24, nullptr, 0), 0);
  _drv_update_state(&table, nullptr, 7, 0, 0);
  EXPECT_EQ(+table.state_word & host::kStateOpen, 0u);
}

}  // namespace
