#include "platform/message.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(PostedMessages, ArriveInOrderAndAreTakenOnce) {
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

}  // namespace
}  // namespace platform
