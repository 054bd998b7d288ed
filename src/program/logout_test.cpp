#include "program/logout.h"

#include <gtest/gtest.h>

#include <vector>

#include "host/errorstate.h"
#include "program/statements.h"

namespace program {
namespace {

// A stand-in driver: notes each operation and refuses logout_add on the
// file it is told to.
std::vector<std::pair<std::int32_t, HostFCB*>> seen;
HostFCB* refused = nullptr;
std::intptr_t noting_entry(std::int32_t operation, HostFCB* file, std::intptr_t*) {
  seen.emplace_back(operation, file);
  if (operation == host::code(host::Op::kLogoutAdd) && file == refused) Hst$seterror(5);
  return 0;
}

class Logout : public ::testing::Test {
 protected:
  void SetUp() override {
    stand_in_entry(&noting_entry);
    seen.clear();
  }
  void TearDown() override {
    Hst$ROLLBACK();
    stand_in_entry(nullptr);
    refused = nullptr;
  }
  HostFCB a_{}, b_{};
};

TEST_F(Logout, FilesJoinThroughTheDriverAndShareTheLogoutsNumber) {
  EXPECT_EQ(Hst$getLogoutNumber(&a_), 0);
  EXPECT_EQ(Hst$addLogoutFile(&a_), 0);
  EXPECT_EQ(Hst$addLogoutFile(&a_), 0);  // once only
  EXPECT_EQ(Hst$addLogoutFile(&b_), 0);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::make_pair(host::code(host::Op::kLogoutAdd), &a_));
  const int number = Hst$getLogoutNumber(&a_);
  EXPECT_GT(number, 0);
  EXPECT_EQ(Hst$getLogoutNumber(&b_), number);

  EXPECT_EQ(Hst$deleteLogoutFile(&a_), 0);
  EXPECT_EQ(Hst$deleteLogoutFile(&a_), 33);
  EXPECT_EQ(Hst$getLogoutNumber(&a_), 0);
  EXPECT_EQ(Hst$getLogoutNumber(&b_), number);

  // The commit runs on the first file that joined, whether or not it left.
  seen.clear();
  Hst$COMMIT();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], std::make_pair(host::code(host::Op::kCommit), &a_));
  EXPECT_EQ(Hst$getLogoutNumber(&b_), 0);
  Hst$COMMIT();  // no logout: nothing
  EXPECT_EQ(seen.size(), 1u);

  EXPECT_EQ(Hst$addLogoutFile(&b_), 0);
  EXPECT_EQ(Hst$getLogoutNumber(&b_), number + 1);
}

TEST_F(Logout, AFileTheDriverRefusesStaysOut) {
  refused = &a_;
  EXPECT_EQ(Hst$addLogoutFile(&a_), 5);
  EXPECT_EQ(Hst$getLogoutNumber(&a_), 0);
  Hst$ROLLBACK();
  EXPECT_EQ(seen.size(), 1u);  // no logout began: no rollback ran
}

}  // namespace
}  // namespace program
