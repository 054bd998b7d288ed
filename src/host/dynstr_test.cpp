#include "host/dynstr.h"

#include <gtest/gtest.h>

#include <string>

#include "host/alloc.h"
#include "host/strings.h"

namespace {

using host::DynStr;

class DynStrTest : public ::testing::Test {
 protected:
  void SetUp() override { host::clear_string_stack(); }
  void TearDown() override {
    host::fail_allocation(0);
    host::clear_string_stack();
  }
};

TEST_F(DynStrTest, AppendsGrowAndKeepZeroBytes) {
  DynStr text;
  EXPECT_EQ(text.length(), 0);
  EXPECT_STREQ(text.data(), "");
  const std::string part("ab\0c", 4);
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(text.append(part.data(), 4));
  ASSERT_EQ(text.length(), 400);
  EXPECT_EQ(text.view().substr(396), part);
  EXPECT_EQ(text.data()[400], '\0');
  ASSERT_TRUE(text.assign("xyz"));
  EXPECT_EQ(text.view(), "xyz");
  text.clear();
  EXPECT_EQ(text.view(), "");
}

TEST_F(DynStrTest, TravelsOverTheStringStack) {
  DynStr text;
  // The zero bytes in front would end a C string at once; explicit lengths carry all 8 bytes over
  // the stack.
  ASSERT_TRUE(text.assign(std::string("\0\0\0\x07rest", 8)));
  text.push();
  text.push();
  DynStr popped;
  ASSERT_TRUE(popped.pop());
  EXPECT_EQ(popped.view(), text.view());
  EXPECT_EQ(host::string_stack_depth(), 1u);
  ASSERT_TRUE(popped.pop());
  ASSERT_TRUE(popped.pop());  // an empty stack gives an empty text
  EXPECT_EQ(popped.view(), "");
}

TEST_F(DynStrTest, WithoutMemoryTheTextStaysAsItWas) {
  const std::int64_t baseline = host::live_blocks();
  {
    DynStr text;
    ASSERT_TRUE(text.assign("kept"));
    // 4 + 100 bytes and the zero byte make 105, more than the 5 held, so append has to ask for
    // memory and meets the failure.
    host::fail_allocation(1);
    EXPECT_FALSE(text.append(std::string(100, 'x').data(), 100));
    EXPECT_EQ(text.view(), "kept");
  }
  EXPECT_EQ(host::live_blocks(), baseline);
}

}  // namespace
