#include "index/progress.h"

#include <gtest/gtest.h>

#include <vector>

#include "host/runtime.h"
#include "pagefile/corruption.h"

namespace vlr::index {
namespace {

TEST(ProgressMask, FollowsTheGranularity) {
  struct Case {
    std::uint16_t granularity;
    std::int32_t mask;
  };
  const Case cases[] = {
      {1, 127},                          // every 128th record
      {2, 383},                          // 0x17F
      {128, 32639},                      // 0x7F7F, the coarsest that reports
      {129, static_cast<std::int16_t>(0x807F)},  // negative: never
      {0, static_cast<std::int16_t>(0xFF7F)},    // negative: never
  };
  for (const Case& c : cases) EXPECT_EQ(progress_mask(c.granularity), c.mask) << c.granularity;
}

TEST(ProgressPercentage, EachPassHasItsShare) {
  struct Case {
    int pass, total;
    std::uint32_t processed, to_process;
    int expected;
  };
  const Case cases[] = {
      {1, 1, 0, 100, 0},
      {1, 1, 50, 100, 50},
      {0, 1, 50, 100, 50},      // a single key's build is pass 1 of 1
      {2, 4, 50, 100, 38},      // 25 for the first pass, half of the second's 25
      {3, 3, 1, 3, 78},         // 67 + MulDiv(100, 1, 9)
      {1, 2, 500, 100, 50},     // more records than estimated: no further than the pass's end
      {2, 2, 10, 0, 100},       // nothing estimated: the pass is taken as done
      {2, 101, 10, 10, 1},      // beyond 100 passes only whole passes count
      {1, 1, 3000000000u, 4000000000u, 75},  // counts past what an int holds
  };
  for (const Case& c : cases) {
    EXPECT_EQ(progress_percentage(c.pass, c.total, c.processed, c.to_process), c.expected)
        << c.pass << "/" << c.total << " " << c.processed << " of " << c.to_process;
  }
}

class Reports : public ::testing::Test {
 protected:
  void SetUp() override { block_.state_word = host::kStateBuildRunning; }
  host::OpenTable block_{};
};

TEST_F(Reports, ComeAfterEvery128thRecordOnlyInEventDrivenBuilds) {
  block_.progress_granularity = 1;
  BuildProgress progress(block_, 1, 1, 1000);
  std::vector<int> due;
  for (int record = 1; record <= 600; ++record) {
    if (progress.due()) due.push_back(record);
  }
  EXPECT_EQ(due, (std::vector<int>{127, 255, 383, 511}));
  block_.state_word = 0;
  BuildProgress quiet(block_, 1, 1, 1000);
  for (int record = 1; record <= 600; ++record) EXPECT_FALSE(quiet.due());
}

TEST_F(Reports, MarkTheFileOpenAndPassOnTheAnswer) {
  std::vector<std::uint32_t> seen;
  int answer = 0;
  host::ScopedEventHandler handler([&](int event, std::intptr_t argument) {
    EXPECT_EQ(event, host::kEventBuildProgress);
    EXPECT_EQ(argument, 0);
    seen.push_back(block_.state_word & host::kStateOpen);
    return answer;
  });
  BuildProgress progress(block_, 1, 1, 200);
  EXPECT_FALSE(progress.report(50));
  EXPECT_EQ(+block_.progress_percentage, 25);
  EXPECT_EQ(block_.state_word & host::kStateOpen, 0u) << "the bit the report set goes again";
  answer = 1;
  EXPECT_TRUE(progress.report(100));
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{host::kStateOpen, host::kStateOpen}));
}

TEST_F(Reports, AFileTheHostLetGoUnwindsTheBuild) {
  block_.state_word |= host::kStateOpen;
  host::ScopedEventHandler handler([&](int, std::intptr_t) {
    block_.state_word &= ~host::kStateOpen;  // the host closed it
    return 0;
  });
  BuildProgress progress(block_, 1, 1, 10);
  try {
    (void)progress.report(1);
    ADD_FAILURE() << "no unwind";
  } catch (const pagefile::DataCorruption& delivered) {
    EXPECT_EQ(delivered.number(), kBuildAbandoned);
  }
}

}  // namespace
}  // namespace vlr::index
