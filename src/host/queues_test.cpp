/*
 * Checks that a queue is found by its number only while it lives, and that added entries are
 * separate copies of the record text.
 */
#include "host/queues.h"

#include <gtest/gtest.h>

#include <charconv>

namespace host {
namespace {

std::uintptr_t number_of(const std::string& text) {
  std::uintptr_t number = 0;
  std::from_chars(text.data(), text.data() + text.size(), number);
  return number;
}

TEST(HostQueues, OnlyLiveQueuesAreFoundByTheirNumber) {
  std::uintptr_t gone_number = 0;
  {
    Queue gone(8);
    gone_number = number_of(gone.address_text());
    EXPECT_EQ(find_queue(gone_number), gone.block());
  }
  EXPECT_EQ(find_queue(gone_number), nullptr);
  Queue queue(8);
  EXPECT_EQ(find_queue(number_of(queue.address_text())), queue.block());
  // One past a live address is no match, as the lookup needs the exact number.
  EXPECT_EQ(find_queue(number_of(queue.address_text()) + 1), nullptr);
  EXPECT_EQ(find_queue(0), nullptr);
}

TEST(HostQueues, EntriesAreCopiesOfTheRecordText) {
  Queue queue(5);
  set_queue_text(*queue.block(), "AB");
  EXPECT_EQ(Hst$ADDqueue(queue.block()), 0);
  set_queue_text(*queue.block(), "LONGER");  // cut to the record's four characters
  EXPECT_EQ(Hst$ADDqueue(queue.block()), 0);
  EXPECT_EQ(queue.entries(), (std::vector<std::string>{"AB", "LONG"}));
  // This block points at the live queue's record, but its own address is not registered, so the
  // add is refused.
  HostQueue stranger{queue.block()->record, 5};
  EXPECT_NE(Hst$ADDqueue(&stranger), 0);
  EXPECT_EQ(queue.entries().size(), 2u);
}

}  // namespace
}  // namespace host
