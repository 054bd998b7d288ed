// Every copy of an owner password that the host layer or the driver frees
// is wiped first: the host's declaration, the driver state's owner text as
// the declaration refreshes it and as property 29461 replaces it, and the
// texts of the call that carried it.
#include <cstring>
#include <string>
#include <vector>

#include "entry/records_testing.h"
#include "host/alloc.h"
#include "program/declare.h"

using host::Op;

namespace vlr::entry {
namespace {

// Longer than any text a string keeps inside itself.
constexpr char kPassword[] = "open-sesame-and-then-some-42";

int freed_with_password = 0;

void look_for_password(const void* block, std::size_t bytes) {
  const std::size_t length = sizeof kPassword - 1;
  if (bytes >= length && memmem(block, bytes, kPassword, length) != nullptr) ++freed_with_password;
}

class OwnerPassword : public testing::RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    freed_with_password = 0;
    host::watch_releases(&look_for_password);
  }
  void TearDown() override {
    host::watch_releases(nullptr);
    RecordsTest::TearDown();
  }
};

TEST_F(OwnerPassword, NoFreedCopyHoldsIt) {
  {
    program::FileDeclaration d = people();
    d.owner(kPassword);
    program::DeclaredFile f(d);
    ASSERT_EQ(f.run(Op::kCreate).error, 0);  // the owner text follows the declaration
    ASSERT_EQ(f.run(Op::kOpen, {}, {testing::kShared}).error, 0);
    ASSERT_EQ(add(f, 1, "alice"), 0);
    ASSERT_EQ(f.run(Op::kClose).error, 0);
    ASSERT_EQ(f.run(Op::kSetProperty, {kPassword, "29461"}, {0}).error, 0);
    EXPECT_EQ(f.run(Op::kFileProperty, {"29461"}, {0}).text, kPassword);
    ASSERT_EQ(f.run(Op::kOpen, {}, {testing::kShared}).error, 0);
    EXPECT_EQ(f.run(Op::kRecords).value, 1);
    ASSERT_EQ(f.run(Op::kClose).error, 0);
  }  // detached, and the declaration goes
  EXPECT_EQ(freed_with_password, 0);
}

}  // namespace
}  // namespace vlr::entry
