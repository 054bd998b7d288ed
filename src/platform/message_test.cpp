/*
 * Posts to the shared queue and checks what the two take functions return and leave behind.
 */
#include "platform/message.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(PostedMessages, ArriveInOrderAndAreTakenOnce) {
  // The queue outlives each test, so leftovers are drained first; otherwise the counts below could
  // be off.
  take_posted_messages();
  EXPECT_TRUE(PostMessageA(7, 9248, 0, 0x1234));
  EXPECT_TRUE(PostMessageA(0, 1, 2, -3));
  EXPECT_EQ(posted_message_count(), 2u);
  std::vector<PostedMessage> taken = take_posted_messages();
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].window, 7);
  EXPECT_EQ(taken[0].message, 9248u);
  EXPECT_EQ(taken[0].lparam, 0x1234);
  EXPECT_EQ(taken[1].wparam, 2u);
  EXPECT_EQ(taken[1].lparam, -3);
  EXPECT_TRUE(take_posted_messages().empty());
}

TEST(PostedMessages, TakingOneKindLeavesTheOthersInOrder) {
  take_posted_messages();
  EXPECT_TRUE(PostMessageA(1, 9248, 0, 10));
  EXPECT_TRUE(PostMessageA(1, 7, 0, 10));
  EXPECT_TRUE(PostMessageA(1, 9248, 0, 20));
  EXPECT_TRUE(PostMessageA(1, 9248, 0, 10));
  // Both number and lparam must match: only the first and last of the four are taken, leaving 7
  // and then the 9248 with lparam 20.
  EXPECT_EQ(take_posted_messages(9248, 10), 2u);
  EXPECT_EQ(take_posted_messages(9248, 10), 0u);
  std::vector<PostedMessage> rest = take_posted_messages();
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[0].message, 7u);
  EXPECT_EQ(rest[1].lparam, 20);
}

}  // namespace
}  // namespace platform
