// The in-page tree on records alone: the rotation rule, the removal rule, the
// searches, and a long random run against std::set.
#include "tree/pagetree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "pagefile/pagerecords.h"
#include "tree/tree_testing.h"
#include "tree/treecheck.h"

namespace vlr::tree {
namespace {

using testing::key_of;
using testing::make_probe;
using testing::make_record;
using testing::shape;

class PageTreeTest : public ::testing::Test {
 protected:
  PageTreeTest() : empty_(pagefile::new_empty_tree()), root_(empty_) {}
  ~PageTreeTest() override {
    pagefile::free_tree(root_);
    pagefile::free_empty_tree(empty_);
  }

  void insert_keys(const std::string& keys) {
    for (char k : keys) ASSERT_TRUE(tree_insert(root_, make_record(std::string(1, k)), empty_));
    ASSERT_EQ(check_page_tree(root_), "");
  }

  // A tree built by halving, as a page arrives from disk.
  void build_keys(const std::string& keys) {
    std::vector<pagefile::StoredRecord*> records;
    for (char k : keys) records.push_back(make_record(std::string(1, k)));
    root_ = pagefile::build_balanced_tree(records.data(), static_cast<std::uint32_t>(records.size()), empty_);
  }

  void remove_key(char k) {
    pagefile::StoredRecord* record = tree_find(root_, *make_probe(std::string(1, k)));
    ASSERT_NE(record, nullptr);
    tree_remove(root_, record);
    EXPECT_EQ(record->count, 0u);
    pagefile::free_record(record);
    ASSERT_EQ(check_page_tree(root_), "");
  }

  pagefile::StoredRecord* empty_;
  pagefile::StoredRecord* root_;
};

// A left-heavy or right-heavy subtree rotates only when its outer grandchild
// side outweighs the other side strictly; equal weights never rotate.
TEST_F(PageTreeTest, InsertRotatesByTheStrictRule) {
  struct Case {
    const char* keys;
    const char* shape;
  };
  const Case cases[] = {
      {"12", "((1)2)"},            // a right child at once lifts itself
      {"21", "(1(2))"},            // and so does a left child
      {"213", "((1(2))3)"},        // 1 lifts, then 3 lifts twice
      {"123", "((1)2(3))"},        // 2(1,3): equal sides stay
      {"1234", "((1)2((3)4))"},    // 3 rotates under 2, but 2 itself does not (2 > 1 + 1 fails)
      {"12345", "(((1)2(3))4(5))"},
      {"54321", "((1)2((3)4(5)))"},
      {"4261357", "((((1)2)3(4))5((6)7))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    pagefile::free_tree(root_);
    root_ = empty_;
    insert_keys(c.keys);
    EXPECT_EQ(shape(root_), c.shape);
  }
}

TEST_F(PageTreeTest, EqualKeyIsRefusedAndChangesNothing) {
  insert_keys("bdacf");
  const std::string before = shape(root_);
  pagefile::StoredRecord* twin = make_record("c", "other data");
  EXPECT_FALSE(tree_insert(root_, twin, empty_));
  EXPECT_EQ(twin->count, 0u);
  EXPECT_EQ(shape(root_), before);
  pagefile::free_record(twin);
}

// A node with two children is replaced by its predecessor only when its left
// side is strictly heavier, else by its successor; removal never rotates.
TEST_F(PageTreeTest, RemoveTakesTheNeighbourFromTheHeavierSide) {
  build_keys("1234567");
  ASSERT_EQ(shape(root_), "(((1)2(3))4((5)6(7)))");
  remove_key('4');  // 3 against 3: the successor
  EXPECT_EQ(shape(root_), "(((1)2(3))5(6(7)))");
  remove_key('5');  // 3 against 2: the predecessor
  EXPECT_EQ(shape(root_), "(((1)2)3(6(7)))");
  remove_key('6');  // one side empty: the other side takes its place
  EXPECT_EQ(shape(root_), "(((1)2)3(7))");
  remove_key('3');
  remove_key('1');
  remove_key('7');
  remove_key('2');
  EXPECT_TRUE(pagefile::is_empty_tree(root_));
}

TEST_F(PageTreeTest, RemovingARecordWithABrokenParentLinkIsCorruption300) {
  insert_keys("bac");
  ASSERT_EQ(shape(root_), "((a(b))c)");
  pagefile::StoredRecord* a = root_->left;
  a->parent = a->right;  // b does not lead back to a
  EXPECT_EQ(testing::corruption_number([&] { tree_remove(root_, a); }), 300);
  a->parent = root_;
  EXPECT_EQ(check_page_tree(root_), "");
}

TEST_F(PageTreeTest, SearchesAroundEveryKey) {
  insert_keys("bdfh");
  struct Case {
    const char* probe;
    const char* before;
    const char* at_or_before;
    const char* after;
  };
  const Case cases[] = {
      {"a", "", "", "b"},  {"b", "", "b", "d"},   {"c", "b", "b", "d"},
      {"h", "f", "h", ""}, {"hh", "h", "h", ""}, {"", "", "", "b"},
  };
  auto text = [](const pagefile::StoredRecord* r) { return r ? key_of(*r) : std::string(); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.probe);
    OwnedRecord probe = make_probe(c.probe);
    EXPECT_EQ(text(tree_before(root_, *probe)), c.before);
    EXPECT_EQ(text(pagefile::floor_record(root_, *probe)), c.at_or_before);
    EXPECT_EQ(text(tree_after(root_, *probe)), c.after);
    EXPECT_EQ(tree_find(root_, *probe) != nullptr,
              *c.probe != 0 && std::string(c.probe) == c.at_or_before);
  }
}

// Random inserts and removals against std::set; after each step the tree's
// counts, parent links and order hold, its in-order walk matches, and its
// height stays logarithmic.
TEST_F(PageTreeTest, RandomRunMatchesASet) {
  std::mt19937 random(7);
  std::set<std::string> model;
  auto height = [](auto&& self, const pagefile::StoredRecord* n) -> int {
    return pagefile::is_empty_tree(n) ? 0 : 1 + std::max(self(self, n->left), self(self, n->right));
  };
  for (int step = 0; step < 6000; ++step) {
    std::string key = std::to_string(random() % 1500);
    pagefile::StoredRecord* found = tree_find(root_, *make_probe(key));
    ASSERT_EQ(found != nullptr, model.count(key) == 1);
    if (found == nullptr || random() % 3 == 0) {
      if (found == nullptr) {
        ASSERT_TRUE(tree_insert(root_, make_record(key, "x"), empty_));
        model.insert(key);
      } else {
        ASSERT_FALSE(tree_insert(root_, make_probe(key).get(), empty_));
      }
    } else {
      tree_remove(root_, found);
      pagefile::free_record(found);
      model.erase(key);
    }
    if (step % 200 != 0) continue;
    ASSERT_EQ(check_page_tree(root_), "");
    ASSERT_EQ(root_->count, model.size());
    std::vector<std::string> walked;
    for (pagefile::StoredRecord* r = pagefile::first_record(root_); r != nullptr; r = pagefile::next_record(r)) walked.push_back(key_of(*r));
    ASSERT_EQ(walked, std::vector<std::string>(model.begin(), model.end()));
    std::vector<std::string> backwards;
    for (pagefile::StoredRecord* r = pagefile::last_record(root_); r != nullptr; r = pagefile::previous_record(r)) backwards.push_back(key_of(*r));
    ASSERT_EQ(backwards, std::vector<std::string>(model.rbegin(), model.rend()));
    int bound = 3;
    for (std::size_t n = model.size(); n > 0; n /= 2) bound += 2;
    ASSERT_LE(height(height, root_), bound);
  }
}

// Ascending inserts, the common case of record numbers, stay shallow too.
TEST_F(PageTreeTest, AscendingInsertsStayBalanced) {
  for (int i = 0; i < 3000; ++i) {
    char key[8];
    std::snprintf(key, sizeof key, "%05d", i);
    ASSERT_TRUE(tree_insert(root_, make_record(key), empty_));
  }
  ASSERT_EQ(check_page_tree(root_), "");
  EXPECT_EQ(root_->count, 3000u);
  EXPECT_GE(root_->left->count, 1000u);
  EXPECT_GE(root_->right->count, 1000u);
}

// Inserting by position gives the tree inserting by key gives: from trees
// built by halving (a page read from disk) and grown by inserts, with
// records going in at the front, the back and right after random ones.
TEST_F(PageTreeTest, InsertByPositionTakesTheShapeOfInsertByKey) {
  struct Case {
    const char* name;
    std::uint32_t start;   // records built by halving before the run
    int after_previous;    // in percent: the next record right after the last one put in
  } cases[] = {{"from empty, ascending", 0, 100},
               {"from a page read from disk, ascending", 101, 100},
               {"mostly ascending with jumps", 40, 80},
               {"random places", 15, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pagefile::StoredRecord* by_key = empty_;
    pagefile::StoredRecord* by_position = empty_;
    std::vector<pagefile::StoredRecord*> halved[2];
    auto text_of = [](std::uint32_t key) {
      char text[16];
      std::snprintf(text, sizeof text, "%010u", key);
      return std::string(text);
    };
    // Keys spaced apart, so that new ones fit between any two.
    for (std::uint32_t i = 0; i < c.start; ++i) {
      for (auto& side : halved) side.push_back(make_record(text_of(i * 1000000u)));
    }
    by_key = pagefile::build_balanced_tree(halved[0].data(), c.start, empty_);
    by_position = pagefile::build_balanced_tree(halved[1].data(), c.start, empty_);
    std::set<std::uint32_t> keys;
    for (std::uint32_t i = 0; i < c.start; ++i) keys.insert(i * 1000000u);
    std::mt19937 random(11);
    // Ascending runs start amid the records, as a key's entries go in before
    // the records of what follows the key.
    std::uint32_t last = c.start / 2 * 1000000u;
    for (int n = 0; n < 600; ++n) {
      std::uint32_t key = static_cast<int>(random() % 100) < c.after_previous ? last + 1 : random() % 400000000u;
      if (!keys.insert(key).second) continue;
      last = key;
      const std::string text = text_of(key);
      ASSERT_TRUE(tree_insert(by_key, make_record(text), empty_));
      const auto position = static_cast<std::uint32_t>(std::distance(keys.begin(), keys.find(key)));
      tree_insert_at(by_position, make_record(text), empty_, position);
      ASSERT_EQ(shape(by_position), shape(by_key)) << n;
      pagefile::StoredRecord* placed = tree_find(by_position, *make_probe(text));
      ASSERT_EQ(tree_position(placed), position);
    }
    EXPECT_EQ(check_page_tree(by_position), "");
    pagefile::free_tree(by_key);
    pagefile::free_tree(by_position);
  }
}

}  // namespace
}  // namespace vlr::tree
