// Allocations that fail in the middle of an update, as under a memory limit:
// the operation answers 8, the update is abandoned whole, and the file stays
// as its last commit left it; no half-made tree ever reaches it.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "entry/dispatch.h"
#include "entry/records_testing.h"
#include "host/errorstate.h"
#include "platform/failing_allocator_testing.h"
#include "platform/fault.h"
#include "tree/filecheck.h"

namespace vlr::entry {
namespace {

using host::Op;
using testing::kById;

// Allocations count only inside the driver's adds and stream flushes: what
// the test and its stand-in host allocate around them never fails.
class OutOfMemory : public testing::RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    installed<Op::kAdd>() = find_handler(Op::kAdd);
    installed<Op::kFlushStream>() = find_handler(Op::kFlushStream);
    add_.emplace(Op::kAdd, &counted<Op::kAdd>);
    flush_.emplace(Op::kFlushStream, &counted<Op::kFlushStream>);
  }
  void TearDown() override {
    add_.reset();
    flush_.reset();
    platform::fault::clear();
    RecordsTest::TearDown();
  }

  template <Op kOperation>
  static tables::Handler& installed() {
    static tables::Handler handler = nullptr;
    return handler;
  }
  template <Op kOperation>
  static host::HostError counted(tables::Call& call) {
    struct Counting {
      Counting() { platform::fault::count_allocations(true); }
      ~Counting() { platform::fault::count_allocations(false); }
    } counting;
    return installed<kOperation>()(call);
  }
  static void arm(std::int64_t fail_allocation) {
    platform::fault::set_plan({.fail_allocation = fail_allocation});
    platform::fault::count_allocations(false);
  }

  std::optional<ScopedHandler> add_;
  std::optional<ScopedHandler> flush_;

  static std::string name_for(int n) {
    std::string name = "person ";
    name += std::to_string(n);
    return name;
  }

  // Adds rows first..last (ids), streamed; answers the first error.
  static int add_rows(program::DeclaredFile& f, int first, int last) {
    for (int n = first; n <= last; ++n) {
      if (int error = add(f, n, name_for(n)); error != 0) return error;
    }
    return 0;
  }

  std::string path() const { return (folder_ / "people.VLR").string(); }

  static constexpr int kCommitted = 400;  // rows of the earlier commit
  static constexpr int kStreamed = 300;   // rows of the stream cut short
};

// The k-th allocation of a streamed load fails, for k all through its adds
// and its flush: the operation answers 8, nothing of the cut stream is
// committed, by the flush or the close, and the file holds exactly the
// earlier commit, sound.
TEST_F(OutOfMemory, AStreamCutShortLeavesTheEarlierCommit) {
  // How many allocations the streamed rows make when none fails.
  std::int64_t allocations = 0;
  {
    auto f = open();
    ASSERT_EQ(f->run(Op::kStream).error, 0);
    arm(INT64_MAX);
    ASSERT_EQ(add_rows(*f, 1, kStreamed), 0);
    ASSERT_EQ(f->run(Op::kFlushStream).error, 0);
    allocations = platform::fault::allocations_seen();
    platform::fault::clear();
  }
  std::filesystem::remove(path());
  ASSERT_GT(allocations, 1000);
  int cut = 0;
  for (std::int64_t k = 1; k <= allocations; k += allocations / 97) {
    SCOPED_TRACE("allocation " + std::to_string(k));
    {
      auto f = open();
      ASSERT_EQ(f->run(Op::kStream).error, 0);
      ASSERT_EQ(add_rows(*f, 100001, 100000 + kCommitted), 0);
      ASSERT_EQ(f->run(Op::kFlushStream).error, 0);
      ASSERT_EQ(f->run(Op::kStream).error, 0);
      arm(k);
      int error = add_rows(*f, 1, kStreamed);
      if (error == 0) error = f->run(Op::kFlushStream).error;
      const bool failed = platform::fault::allocations_failed() > 0;
      platform::fault::clear();
      EXPECT_EQ(error, failed ? 8 : 0);
      if (error == 8) ++cut;
      EXPECT_EQ(f->run(Op::kFlushStream).error, 0);
      EXPECT_EQ(f->run(Op::kClose).error, 0);
      // Whatever ended the stream, the file passes its check, and it holds
      // the streamed rows only when none failed.
      const tree::FileCheck check = tree::check_data_file(path().c_str());
      EXPECT_TRUE(check.ok()) << (check.tree.problems.empty() ? "" : check.tree.problems.front().what);
      auto again = open();
      EXPECT_EQ(again->run(Op::kRecords).value, kCommitted + (error == 0 ? kStreamed : 0));
      fill(*again, 100000 + kCommitted, "");
      EXPECT_EQ(again->run_on_key(Op::kGetByKey, kById).error, 0);
      EXPECT_EQ(name(*again), name_for(100000 + kCommitted));
    }
    std::filesystem::remove(path());
  }
  EXPECT_GT(cut, 50);
}

}  // namespace
}  // namespace vlr::entry
