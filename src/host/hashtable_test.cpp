#include "host/hashtable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/alloc.h"

namespace {

using host::HashElement;
using host::HashTable;
using host::kHashKeyMax;

std::vector<std::string> destroyed;

class Named final : public HashElement {
 public:
  Named(const void* key, std::size_t size) : HashElement(key, size) {}
  // The base part outlives this body, so the key can still be read here.
  ~Named() override { destroyed.push_back(std::string(reinterpret_cast<const char*>(key()), key_size())); }
  int value = 0;
};

// The class's operator new is noexcept, so a failed allocation makes this expression nullptr
// without running the constructor.
HashElement* make_named(const void* key, std::size_t size) { return new Named(key, size); }

class HashTableTest : public ::testing::Test {
 protected:
  void SetUp() override { destroyed.clear(); }
  void TearDown() override { host::fail_allocation(0); }
};

// One bucket puts every key on one chain, so adding, finding and deleting
// in the middle of it are all exercised.
TEST_F(HashTableTest, AddFindAndDeleteOnOneChain) {
  // The inner scope ends the table's life before the last two checks, which look at what its
  // destructor left.
  const std::int64_t baseline = host::live_blocks();
  {
    HashTable table(1, 4, &make_named);
    for (const char* key : {"aaaa", "bbbb", "cccc"}) {
      auto* element = static_cast<Named*>(table.HAdd(key));
      ASSERT_NE(element, nullptr);
      element->value = key[0];
    }
    EXPECT_EQ(table.size(), 3u);
    EXPECT_EQ(table.HAdd("bbbb"), table.HFind("bbbb"));  // an existing key is not made again
    EXPECT_EQ(static_cast<Named*>(table.HFind("bbbb"))->value, 'b');
    EXPECT_EQ(table.HFind("dddd"), nullptr);
    EXPECT_TRUE(table.HDelete("bbbb"));
    EXPECT_FALSE(table.HDelete("bbbb"));
    EXPECT_EQ(destroyed, std::vector<std::string>{"bbbb"});
    EXPECT_EQ(static_cast<Named*>(table.HFind("cccc"))->value, 'c');
    EXPECT_EQ(table.size(), 2u);
  }
  EXPECT_EQ(destroyed.size(), 3u);  // the table destroys what is left
  EXPECT_EQ(host::live_blocks(), baseline);
}

TEST_F(HashTableTest, KeysAreComparedOverTheirWholeSize) {
  HashTable table(8, 8, &make_named);
  // The keys differ only in their eighth byte, after a run of zeros; hashing and comparison that
  // stopped at a zero byte would take them for one key.
  const char a[8] = {'k', 0, 0, 0, 0, 0, 0, 1};
  const char b[8] = {'k', 0, 0, 0, 0, 0, 0, 2};
  ASSERT_NE(table.HAdd(a), nullptr);
  EXPECT_EQ(table.HFind(b), nullptr);
  ASSERT_NE(table.HAdd(b), nullptr);
  EXPECT_NE(table.HFind(a), table.HFind(b));
}

TEST_F(HashTableTest, AnElementThatCannotBeMadeIsNotAdded) {
  HashTable table(8, 4, &make_named);
  host::fail_allocation(1);
  EXPECT_EQ(table.HAdd("aaaa"), nullptr);
  EXPECT_EQ(table.size(), 0u);
  EXPECT_EQ(table.HFind("aaaa"), nullptr);
}

}  // namespace
