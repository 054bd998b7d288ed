// The record tree over a PageFile that lives in memory: ordering, splits,
// deletes with separator repair and page removal, the walks, the corruption
// checks, and a long random run against std::map.
#include "tree/recordtree.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "pagefile/pagefile.h"
#include "pagefile/pagerecords.h"
#include "pagefile/sharing.h"
#include "pagefile/tcfrecords.h"
#include "tree/cursor.h"
#include "tree/filecheck.h"
#include "tree/tree_testing.h"
#include "tree/treecheck.h"

namespace vlr::tree {
namespace {

using testing::corruption_number;
using testing::data_of;
using testing::key_of;
using testing::make_probe;
using testing::make_record;

// A key of `length` bytes that sorts by n.
std::string numbered_key(std::uint32_t n, std::size_t length = 8) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%08u", n);
  std::string key(digits);
  key.resize(length < key.size() ? key.size() : length, 'k');
  return key;
}

class RecordTreeTest : public ::testing::Test {
 protected:
  void insert(const std::string& key, const std::string& data = "") {
    tree.insert(make_record(key, data));
  }
  void insert_numbered(std::uint32_t from, std::uint32_t to, std::size_t data_length) {
    for (std::uint32_t n = from; n < to; ++n) insert(numbered_key(n), std::string(data_length, 'd'));
  }

  void expect_sound() {
    TreeCheck check = check_record_tree(file);
    for (const TreeProblem& p : check.problems) ADD_FAILURE() << describe(p);
  }

  // Every key after the minimum record, by next_after.
  std::vector<std::string> keys_forward() {
    std::vector<std::string> keys;
    OwnedRecord at = make_probe("");
    for (pagefile::StoredRecord* r = tree.next_after(*at); r != nullptr; r = tree.next_after(*r)) {
      keys.push_back(key_of(*r));
    }
    return keys;
  }

  std::vector<std::string> keys_backward(const std::string& from) {
    std::vector<std::string> keys;
    OwnedRecord at = make_probe(from);
    for (pagefile::StoredRecord* r = tree.previous_before(*at); r != nullptr;) {
      keys.push_back(key_of(*r));
      OwnedRecord probe(pagefile::key_copy(*r));
      r = tree.previous_before(*probe);
    }
    return keys;
  }

  pagefile::CachedPage* root() { return file.root_page(); }
  std::vector<std::string> separators() {
    std::vector<std::string> keys;
    for (pagefile::StoredRecord* r = pagefile::first_record(root()->records); r != nullptr; r = pagefile::next_record(r)) {
      keys.push_back(key_of(*r));
    }
    return keys;
  }

  pagefile::PageFile file;
  RecordTree tree{file};
};

TEST_F(RecordTreeTest, ANewTreeHoldsOnlyTheMinimumRecord) {
  EXPECT_EQ(root()->record_count(), 1u);
  EXPECT_EQ(root()->ref, -1);
  EXPECT_EQ(tree.previous_before(*make_probe("anything")), nullptr);
  EXPECT_EQ(tree.previous_before(*make_probe("")), nullptr);
  EXPECT_EQ(tree.next_after(*make_probe("")), nullptr);
  EXPECT_EQ(tree.find_exact(*make_probe("a")), nullptr);
  expect_sound();
}

// Keys compare as unsigned bytes, a prefix first; data never counts.
TEST_F(RecordTreeTest, RecordsComeInKeyOrder) {
  const std::string table255("\x00\x00\x00\xff\xf3", 5);
  const std::string table258("\x00\x00\x01\x02\xf3", 5);
  const std::string zero("\x00", 1);
  for (const std::string& key : {std::string("ABC"), table258, std::string("AB"), zero, table255,
                                 std::string("\xfe", 1)}) {
    insert(key, "data of " + key);
  }
  EXPECT_EQ(keys_forward(),
            (std::vector<std::string>{zero, table255, table258, "AB", "ABC", std::string("\xfe", 1)}));
  EXPECT_EQ(keys_backward("\xff"),
            (std::vector<std::string>{std::string("\xfe", 1), "ABC", "AB", table258, table255, zero}));
  pagefile::StoredRecord* found = tree.find_exact(*make_probe("AB"));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(data_of(*found), "data of AB");
  EXPECT_EQ(tree.find_exact(*make_probe("A")), nullptr);
  expect_sound();
}

TEST_F(RecordTreeTest, EqualKeyIsCorruption706) {
  insert("key", "one");
  EXPECT_EQ(corruption_number([&] { insert("key", "two"); }), 706);
  EXPECT_EQ(data_of(*tree.find_exact(*make_probe("key"))), "one");
}

TEST_F(RecordTreeTest, ChangesOutsideUpdateModeAreCorruption) {
  insert("key");
  pagefile::StoredRecord* record = tree.find_exact(*make_probe("key"));
  file.sharing().read_mode = true;
  EXPECT_EQ(corruption_number([&] { insert("other"); }), 1194);
  EXPECT_EQ(corruption_number([&] { tree.delete_record(record); }), 1203);
  Cursor cursor(file);
  cursor.set(record, tree.find_exact_with_page(*record).page);
  EXPECT_EQ(corruption_number([&] { static_cast<void>(cursor.mark_current_changed()); }), 337);
  EXPECT_EQ(corruption_number([&] { cursor.write(make_record("kez")); }), 231);
  EXPECT_EQ(corruption_number([&] { cursor.delete_current(); }), 337);
  file.sharing().read_mode = false;
}

TEST_F(RecordTreeTest, DeletingARecordThatIsNotInTheTreeIsCorruption780) {
  insert("key");
  pagefile::StoredRecord* stranger = make_record("key");
  EXPECT_EQ(corruption_number([&] { tree.delete_record(stranger); }), 780);
  pagefile::free_record(stranger);
  tree.delete_record(nullptr);  // ignored
  EXPECT_NE(tree.find_exact(*make_probe("key")), nullptr);
}

// A child whose level does not sit one below its parent's stops the descent.
TEST_F(RecordTreeTest, ABrokenDescentIsCorruption1894) {
  insert_numbered(0, 25, 187);
  ASSERT_EQ(root()->level, 1);
  pagefile::CachedPage* leaf = tree.find_exact_with_page(*make_probe(numbered_key(3))).page;
  leaf->level = 1;
  EXPECT_EQ(corruption_number([&] { static_cast<void>(tree.find_exact(*make_probe(numbered_key(3)))); }),
            1894);
  leaf->level = 0;
}

// A damaged page whose halves share a key cannot take its middle record
// back when it splits: that is corruption 706, not a record silently lost.
TEST_F(RecordTreeTest, ASplitThatCannotPlaceItsMiddleRecordIsCorruption706) {
  insert_numbered(1, 21, 187);
  pagefile::CachedPage* leaf = root();
  ASSERT_EQ(leaf->level, 0);
  const std::string same = numbered_key(1);
  for (pagefile::StoredRecord* r = pagefile::first_record(leaf->records); r != nullptr; r = pagefile::next_record(r)) {
    if (r->key_length != 0) std::memcpy(r->bytes(), same.data(), same.size());
  }
  EXPECT_EQ(corruption_number([&] { insert(numbered_key(30), std::string(187, 'd')); }), 706);
}

// A child reference that leads back to a page already on the way down would
// send every descent round in a circle: the tree's own, and the page file's
// lookup of a commit record, stop there with their own corruption.
TEST_F(RecordTreeTest, APageReachedTwiceOnTheWayDownIsCorruption2402) {
  insert_numbered(0, 25, 187);
  pagefile::CachedPage* top = root();
  ASSERT_EQ(top->level, 1);
  pagefile::StoredRecord* way = pagefile::last_record(top->records);
  const pagefile::PageRef child = way->child;
  way->child = top->ref;
  const OwnedRecord probe = make_probe(numbered_key(24));
  EXPECT_EQ(corruption_number([&] { static_cast<void>(tree.find_exact(*probe)); }), 2402);
  EXPECT_EQ(corruption_number([&] {
              static_cast<void>(pagefile::find_record(file, probe->bytes(), probe->key_length));
            }),
            2402);
  way->child = child;
  EXPECT_NE(tree.find_exact(*probe), nullptr);
}

// A page splits above 4096 accounted bytes once it holds more than 20
// records (the minimum record counts), and above 15094 bytes whatever it
// holds. The root keeps its reference and rises a level.
TEST_F(RecordTreeTest, LeafSplitsByTheTwoRules) {
  struct Case {
    std::size_t data_length;  // with an 8-byte key: each record costs 13 more
    std::uint32_t splitting_insert;
  };
  // A leaf with the minimum record and k records accounts 18 + k * cost.
  const Case cases[] = {
      {187, 21},   // 20 records: 4018 bytes; 21: 4218 in 22 records
      {300, 20},   // 14 records pass 4096 bytes, but only 20 make the page crowded
      {987, 16},   // 15 records: 15018 bytes; 16: 16018
      {3756, 5},   // 4 records: exactly 15094 bytes, which is not above
      {10, 178},   // tiny records: crowded long before 4096 bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data_length);
    pagefile::PageFile fresh;
    RecordTree t(fresh);
    std::uint32_t n = 0;
    while (fresh.root_page()->level == 0 && n < 3000) {
      t.insert(make_record(numbered_key(n++), std::string(c.data_length, 'd')));
    }
    EXPECT_EQ(n, c.splitting_insert);
    EXPECT_EQ(fresh.root_page()->ref, -1);
    EXPECT_EQ(fresh.root_page()->level, 1);
    EXPECT_EQ(fresh.root_page()->record_count(), 2u);
    TreeCheck check = check_record_tree(fresh);
    for (const TreeProblem& p : check.problems) ADD_FAILURE() << describe(p);
    EXPECT_EQ(check.records, n + 1);
  }
}

TEST_F(RecordTreeTest, RecordLengthLimits) {
  EXPECT_EQ(corruption_number([] { pagefile::free_record(pagefile::new_record(4, 15089)); }), 0);
  EXPECT_EQ(corruption_number([] { pagefile::free_record(pagefile::new_record(4, 15090)); }), 824);
  // One record alone may cost a page up to 15094 bytes; beyond that its
  // page would have to split and cannot.
  insert(numbered_key(1), std::string(15076 - 8, 'a'));
  expect_sound();
  EXPECT_EQ(corruption_number([&] { insert(numbered_key(2), std::string(15077 - 8, 'b')); }), 1364);
}

TEST_F(RecordTreeTest, TheRootKeepsItsReferenceAsTheTreeGrows) {
  insert_numbered(0, 4000, 300);
  EXPECT_EQ(root()->ref, -1);
  EXPECT_GE(root()->level, 2);
  TreeCheck check = check_record_tree(file);
  EXPECT_TRUE(check.ok());
  EXPECT_EQ(check.records, 4001u);
  EXPECT_EQ(keys_forward().size(), 4000u);
  EXPECT_EQ(keys_backward("~").size(), 4000u);
}

TEST_F(RecordTreeTest, DeletingALeafsFirstRecordReplacesItsSeparator) {
  insert_numbered(0, 25, 187);
  ASSERT_EQ(root()->level, 1);
  const std::vector<std::string> before = separators();
  ASSERT_EQ(before.size(), 2u);
  tree.delete_record(tree.find_exact(*make_probe(before[1])));
  const std::vector<std::string> after = separators();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_GT(after[1], before[1]);
  EXPECT_EQ(tree.find_exact(*make_probe(after[1])), tree.next_after(*make_probe(before[1])));
  expect_sound();
}

// Every page from the root down: its reference, level and in-page tree.
std::string tree_dump(pagefile::PageFile& file, pagefile::CachedPage* page) {
  std::string out = std::to_string(page->ref) + "/" + std::to_string(page->level) + ":" +
                    testing::shape(page->records) + "\n";
  if (page->level == 0) return out;
  std::vector<pagefile::PageRef> children;
  for (pagefile::StoredRecord* r = pagefile::first_record(page->records); r != nullptr; r = pagefile::next_record(r)) {
    children.push_back(r->child);
  }
  for (pagefile::PageRef child : children) out += tree_dump(file, file.get_page(child));
  return out;
}

// A replacement leaves exactly the pages and in-page trees that a delete
// followed by an insert leaves, whether the record was its leaf's first
// (the separators change) or not, and whether the new one splits its leaf.
TEST_F(RecordTreeTest, AReplacementIsADeleteAndAnInsert) {
  pagefile::PageFile other;
  RecordTree other_tree(other);
  for (std::uint32_t n = 0; n < 400; ++n) {
    const std::string key = numbered_key(n * 7 % 400);
    insert(key, std::string(40 + n % 50, 'd'));
    other_tree.insert(make_record(key, std::string(40 + n % 50, 'd')));
  }
  ASSERT_GE(root()->level, 1);
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    const std::string key = numbered_key(random() % 400);
    const std::string data(random() % 3 == 0 ? 2000 + random() % 3000 : 10 + random() % 100, 'r');
    const FoundRecord here = tree.find_exact_with_page(*make_probe(key));
    ASSERT_NE(here.record, nullptr);
    tree.replace(here.record, here.page, make_record(key, data));
    const FoundRecord there = other_tree.find_exact_with_page(*make_probe(key));
    other_tree.delete_record(there.record, there.page);
    other_tree.insert(make_record(key, data));
    ASSERT_EQ(tree_dump(file, root()), tree_dump(other, other.root_page())) << "round " << round;
  }
  expect_sound();
}

// An insert into the leaf a look for the key found leaves the tree an
// insert from the root leaves, splits included.
TEST_F(RecordTreeTest, AnInsertWhereTheLookEndedIsAnInsert) {
  pagefile::PageFile other;
  RecordTree other_tree(other);
  std::mt19937 random(5);
  for (int n = 0; n < 12000; ++n) {
    const std::string key = numbered_key(random() % 1000000);
    const std::string data(20 + random() % 100, 'd');
    const FoundRecord place = tree.find_exact_with_page(*make_probe(key));
    if (place.record != nullptr) continue;
    tree.insert_at(place.page, make_record(key, data));
    other_tree.insert(make_record(key, data));
  }
  ASSERT_GE(root()->level, 2);
  EXPECT_EQ(tree_dump(file, root()), tree_dump(other, other.root_page()));
  expect_sound();
}

TEST_F(RecordTreeTest, DeletingEveryRecordOfALeafRemovesThePage) {
  insert_numbered(0, 60, 187);
  const std::vector<std::string> before = separators();
  ASSERT_GE(before.size(), 3u);
  // Empty the second leaf: its records run from its separator to the next.
  OwnedRecord probe = make_probe(before[1]);
  const pagefile::PageRef leaf = tree.find_exact_with_page(*probe).page->ref;
  for (pagefile::StoredRecord* r = tree.find_exact(*probe); r != nullptr && key_of(*r) < before[2];) {
    OwnedRecord key(pagefile::key_copy(*r));
    tree.delete_record(r);
    expect_sound();
    r = tree.next_after(*key);
  }
  std::vector<std::string> expected = before;
  expected.erase(expected.begin() + 1);
  EXPECT_EQ(separators(), expected);
  EXPECT_EQ(file.cache().find(leaf), nullptr);
  expect_sound();
}

// The pages of a tree that has never been committed: all in the changed ring.
std::vector<pagefile::CachedPage*> pages_at_level(pagefile::PageFile& file, std::uint8_t level) {
  std::vector<pagefile::CachedPage*> pages;
  pagefile::CachedPage* head = file.cache().changed_head();
  pagefile::CachedPage* page = head;
  do {
    if (page->level == level) pages.push_back(page);
    page = page->ring_next;
  } while (page != head);
  return pages;
}

// When a leaf's first record goes and the next one has a much longer key,
// the separator that replaces it can make the parent split in turn.
TEST_F(RecordTreeTest, AReplacedSeparatorCanSplitItsParent) {
  // Keys of lengths from 40 to 2540 bytes, so that some full parent leads to
  // a leaf whose second key is much longer than its first.
  std::mt19937 random(4);
  for (std::uint32_t n = 0; n < 2000; ++n) {
    insert(numbered_key(n, 40 + random() % 2500), std::string(20, 'd'));
  }
  ASSERT_GE(root()->level, 2);
  pagefile::StoredRecord* victim = nullptr;
  for (pagefile::CachedPage* parent : pages_at_level(file, 1)) {
    for (pagefile::StoredRecord* s = pagefile::first_record(parent->records); s && !victim; s = pagefile::next_record(s)) {
      pagefile::CachedPage* leaf = file.get_page(s->child);
      pagefile::StoredRecord* first = pagefile::first_record(leaf->records);
      pagefile::StoredRecord* second = pagefile::next_record(first);
      if (first->key_length == 0 || second == nullptr) continue;
      if (parent->accounted_size - record_cost(*s, 1) + (second->key_length + pagefile::kInternalRecordCost) >
          kSplitAbove) {
        victim = first;
      }
    }
    if (victim) break;
  }
  ASSERT_NE(victim, nullptr) << "no leaf sets up the split";
  const std::size_t parents_before = pages_at_level(file, 1).size();
  tree.delete_record(victim);
  EXPECT_EQ(pages_at_level(file, 1).size(), parents_before + 1);
  expect_sound();
}

// Emptying the whole tree takes every page but the root away; the root keeps
// its level and the minimum record's leaf.
TEST_F(RecordTreeTest, DeletingEverythingLeavesTheMinimumRecord) {
  insert_numbered(0, 3000, 300);
  ASSERT_GE(root()->level, 2);
  for (std::uint32_t n = 0; n < 3000; ++n) {
    tree.delete_record(tree.find_exact(*make_probe(numbered_key((n * 7) % 3000))));
  }
  expect_sound();
  EXPECT_TRUE(keys_forward().empty());
  TreeCheck check = check_record_tree(file);
  EXPECT_EQ(check.records, 1u);
  EXPECT_EQ(check.reached.size(), static_cast<std::size_t>(check.levels));
}

// A tree on a file, committed while it is built, so that its pages have
// slots in the regions and emptied pages give theirs back.
class OnDiskTreeTest : public RecordTreeTest {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "vlr-disk-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    path_ = folder_ + "/tree.vlr";
    corruption_number([] {});  // arms the trap
    ASSERT_EQ(pagefile::open_page_file(file, path_.c_str(), pagefile::kOpenCreate | pagefile::kOpenDirect | 0x02, nullptr), 0);
    pagefile::begin_update(file);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  void commit() {
    ASSERT_EQ(pagefile::end_update(file), 0);
    pagefile::begin_update(file);
  }
  void delete_numbered_between(const std::string& above, const std::string& below) {
    for (std::uint32_t n = 0; n < kRecords; ++n) {
      const std::string key = numbered_key(n, kKeyLength);
      if (key > above && key < below) tree.delete_record(tree.find_exact(*make_probe(key)));
    }
  }

  static constexpr std::uint32_t kRecords = 300;
  static constexpr std::size_t kKeyLength = 1000;  // 15 records fill a page
  std::string folder_;
  std::string path_;
};

// A leaf whose last record goes takes its parent along when that was its
// parent's only child. The parent, shrunk to one separator, was the last page
// its size class received, so it tops the region the leaf's slot is in: the
// freed slot must not be filled by moving the emptied parent (which holds no
// record to find its own parent by).
TEST_F(OnDiskTreeTest, ALeafAndItsParentEmptyTogetherWhenTheParentTopsTheRegion) {
  for (std::uint32_t n = 0; n < kRecords; ++n) insert(numbered_key(n, kKeyLength));
  ASSERT_EQ(root()->level, 2);
  commit();
  // The last level-1 page, its first leaf, and the key where its second
  // leaf begins.
  const std::string first = key_of(*pagefile::last_record(root()->records));
  const OwnedRecord probe = make_probe(first);
  const std::string second = key_of(*pagefile::next_record(pagefile::first_record(tree.descend(*probe, 1)->records)));

  // The first leaf keeps its first record alone; then the other leaves go,
  // so the parent keeps one separator and lands on top of the same region.
  delete_numbered_between(first, second);
  commit();
  delete_numbered_between(first, "~");
  commit();
  const pagefile::PageRef parent = tree.descend(*probe, 1)->ref;
  const pagefile::PageRef leaf = tree.descend(*probe, 0)->ref;
  ASSERT_EQ(tree.descend(*probe, 1)->record_count(), 1u);
  const int size_class = file.regions().size_class_of(parent);
  ASSERT_EQ(file.regions().size_class_of(leaf), size_class);
  ASSERT_EQ(static_cast<std::uint32_t>(parent), file.header().region_end(size_class) - size_class);

  EXPECT_EQ(corruption_number([&] { tree.delete_record(tree.find_exact(*probe)); }), 0);
  EXPECT_EQ(tree.find_exact(*probe), nullptr);
  EXPECT_NE(key_of(*pagefile::last_record(root()->records)), first);
  expect_sound();
  ASSERT_EQ(pagefile::end_update(file), 0);
  pagefile::close_page_file(file);
  FileCheck check = check_data_file(path_.c_str());
  for (const std::string& p : check.header_problems) ADD_FAILURE() << p;
  for (const TreeProblem& p : check.tree.problems) ADD_FAILURE() << describe(p);
  // What is left: the minimum record and every record numbered below `first`.
  EXPECT_EQ(check.tree.records, 1u + std::stoul(first.substr(0, 8)));
}

// The pages a commit keeps hold their records in one block, in key order,
// and a walk steps through that block. Records inserted into such a page or
// deleted from it afterwards, without a commit in between, must show in the
// next walk, and the records that moved keep their bytes.
TEST_F(OnDiskTreeTest, AWalkSeesChangesToPagesKeptByACommit) {
  auto data = [](std::uint32_t n) { return std::to_string(n) + std::string(100, 'd'); };
  for (std::uint32_t n = 0; n < kRecords; n += 2) insert(numbered_key(n), data(n));
  commit();
  ASSERT_GT(root()->level, 0);
  std::vector<std::string> expected;
  for (std::uint32_t n = 0; n < kRecords; n += 2) expected.push_back(numbered_key(n));
  ASSERT_EQ(keys_forward(), expected);
  EXPECT_EQ(data_of(*tree.find_exact(*make_probe(numbered_key(42)))), data(42));

  insert(numbered_key(101));
  tree.delete_record(tree.find_exact(*make_probe(numbered_key(200))));
  expected.insert(std::lower_bound(expected.begin(), expected.end(), numbered_key(101)), numbered_key(101));
  expected.erase(std::find(expected.begin(), expected.end(), numbered_key(200)));
  EXPECT_EQ(keys_forward(), expected);
  commit();
  EXPECT_EQ(keys_forward(), expected);
  expect_sound();
}

// ---- the random run --------------------------------------------------------

// VLR_TREE_RANDOM_STEPS and VLR_TREE_RANDOM_SEED make longer or other runs.
std::uint32_t from_environment(const char* name, std::uint32_t otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr ? static_cast<std::uint32_t>(std::strtoul(value, nullptr, 10)) : otherwise;
}

class RandomRun {
 public:
  explicit RandomRun(std::uint32_t seed) : random_(seed) {}

  std::string key() {
    const std::uint32_t n = random_() % 5000;
    std::size_t length = 4 + random_() % 12;
    if (random_() % 50 == 0) length = 100 + random_() % 900;
    return numbered_key(n, length).substr(0, length) + std::to_string(length);
  }
  std::string data(std::size_t key_length) {
    std::size_t length;
    switch (random_() % 20) {
      case 0: length = 2000 + random_() % 13000; break;
      case 1: case 2: case 3: length = 300 + random_() % 1500; break;
      default: length = random_() % 60; break;
    }
    const std::size_t room = 15076 - key_length;
    if (length > room) length = room;
    std::string bytes(length, static_cast<char>('a' + random_() % 26));
    for (std::size_t i = 0; i < length; i += 7) bytes[i] = static_cast<char>(random_());
    return bytes;
  }
  std::uint32_t below(std::uint32_t n) { return random_() % n; }

 private:
  std::mt19937 random_;
};

// The run works on a tree in memory, or on a file committed after every
// batch, so that pages are written home, dropped and read back (and cursors
// detached by it) between batches, and the file on disk passes the check.
// Each runs with the usual cache and with one so small that clean pages are
// evicted and changed pages spilled to the temporary file all the time.
struct RunKind {
  bool committing;
  bool small_cache;
};

class RandomRunTest : public RecordTreeTest, public ::testing::WithParamInterface<RunKind> {
 protected:
  void SetUp() override {
    if (small_cache()) {
      file.cache().set_settings({.clean_ceiling = 256 * 1024, .clean_floor = 0, .changed_budget = 64 * 1024});
    }
    if (!committing()) return;
    std::string pattern = (std::filesystem::temp_directory_path() / "vlr-run-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    path_ = folder_ + "/run.vlr";
    corruption_number([] {});  // arms the trap
    ASSERT_EQ(pagefile::open_page_file(file, path_.c_str(), pagefile::kOpenCreate | pagefile::kOpenDirect | 0x02, nullptr), 0);
    pagefile::begin_update(file);
  }
  void TearDown() override {
    if (committing()) std::filesystem::remove_all(folder_);
  }
  bool committing() const { return GetParam().committing; }
  bool small_cache() const { return GetParam().small_cache; }
  void commit() {
    if (!committing()) return;
    ASSERT_EQ(pagefile::end_update(file), 0);
    pagefile::begin_update(file);
  }
  void close_and_check_on_disk() {
    if (!committing()) return;
    ASSERT_EQ(pagefile::end_update(file), 0);
    pagefile::close_page_file(file);
    FileCheck check = check_data_file(path_.c_str());
    for (const std::string& p : check.header_problems) ADD_FAILURE() << p;
    for (const TreeProblem& p : check.tree.problems) ADD_FAILURE() << describe(p);
  }

  std::string folder_;
  std::string path_;
};

INSTANTIATE_TEST_SUITE_P(InMemoryAndCommitted, RandomRunTest,
                         ::testing::Values(RunKind{false, false}, RunKind{true, false},
                                           RunKind{false, true}, RunKind{true, true}),
                         [](const ::testing::TestParamInfo<RunKind>& info) {
                           return std::string(info.param.committing ? "Committed" : "InMemory") +
                                  (info.param.small_cache ? "SmallCache" : "");
                         });

TEST_P(RandomRunTest, MatchesAMap) {
  RandomRun run(from_environment("VLR_TREE_RANDOM_SEED", 12345));
  std::map<std::string, std::string> model;
  Cursor cursors[3] = {Cursor(file), Cursor(file), Cursor(file)};
  std::string cursor_keys[3];  // what each cursor should re-find ("" for none)
  const std::uint32_t steps = from_environment("VLR_TREE_RANDOM_STEPS", 6000);
  std::uint32_t most = 0;
  std::uint8_t tallest = 0;

  // Cursors that stood on a deleted record re-find nothing.
  auto forget = [&](const std::string& key) {
    for (int c = 0; c < 3; ++c) {
      if (cursor_keys[c] != key) continue;
      ASSERT_EQ(cursors[c].refind(), nullptr);
      cursor_keys[c].clear();
    }
  };
  auto first_below = [&](const std::string& key) -> std::string {
    auto it = model.lower_bound(key);
    return it == model.begin() ? std::string() : std::prev(it)->first;
  };

  for (std::uint32_t step = 0; step < steps; ++step) {
    const std::string key = run.key();
    const bool present = model.count(key) == 1;
    // Keep the tree growing for the first half and shrinking for the second.
    const bool growing = step < steps / 2;
    switch (run.below(10)) {
      case 0: case 1: case 2: case 3: {  // insert or delete, by the phase
        if (!present && (growing || run.below(3) == 0)) {
          const std::string data = run.data(key.size());
          insert(key, data);
          model[key] = data;
        } else if (present) {
          tree.delete_record(tree.find_exact(*make_probe(key)));
          model.erase(key);
          forget(key);
        }
        break;
      }
      case 4: {  // exact find
        pagefile::StoredRecord* found = tree.find_exact(*make_probe(key));
        ASSERT_EQ(found != nullptr, present) << key;
        if (found) {
          ASSERT_EQ(data_of(*found), model[key]);
        }
        break;
      }
      case 5: {  // a short walk each way from a probe
        OwnedRecord probe = make_probe(key);
        auto it = model.upper_bound(key);
        pagefile::StoredRecord* r = tree.next_after(*probe);
        for (int i = 0; i < 5; ++i, ++it) {
          if (it == model.end()) {
            ASSERT_EQ(r, nullptr);
            break;
          }
          ASSERT_NE(r, nullptr);
          ASSERT_EQ(key_of(*r), it->first);
          r = tree.next_after(*r);
        }
        auto back = model.lower_bound(key);
        pagefile::StoredRecord* p = tree.previous_before(*probe);
        for (int i = 0; i < 5; ++i) {
          if (back == model.begin()) {
            ASSERT_EQ(p, nullptr);
            break;
          }
          --back;
          ASSERT_NE(p, nullptr);
          ASSERT_EQ(key_of(*p), back->first);
          OwnedRecord at(pagefile::key_copy(*p));
          p = tree.previous_before(*at);
        }
        break;
      }
      case 6: {  // put a cursor on a record, attached or by its key
        if (!present) break;
        const std::uint32_t c = run.below(3);
        FoundRecord found = tree.find_exact_with_page(*make_probe(key));
        if (run.below(2) == 0) {
          cursors[c].set(found.record, found.page);
        } else {
          cursors[c].set(make_probe(key).get());
        }
        cursor_keys[c] = key;
        break;
      }
      case 7: {  // refind every cursor
        for (int c = 0; c < 3; ++c) {
          pagefile::StoredRecord* r = cursors[c].refind();
          ASSERT_EQ(r ? key_of(*r) : std::string(), cursor_keys[c]) << "cursor " << c;
          if (r != nullptr) {
            ASSERT_EQ(data_of(*r), model[cursor_keys[c]]);
          }
        }
        break;
      }
      case 8: {  // delete through a cursor, or write a record through one
        const std::uint32_t c = run.below(3);
        if (present) {
          FoundRecord found = tree.find_exact_with_page(*make_probe(key));
          cursors[c].set(found.record, found.page);
          cursors[c].delete_current();
          model.erase(key);
          cursor_keys[c] = first_below(key);
          forget(key);
        } else if (growing || run.below(3) == 0) {
          FoundRecord found = tree.find_exact_with_page(*make_probe(key));
          cursors[c].set(nullptr, found.page);
          const std::string data = run.data(key.size());
          cursors[c].write(make_record(key, data));
          model[key] = data;
          cursor_keys[c] = key;
          pagefile::StoredRecord* r = cursors[c].refind();
          ASSERT_NE(r, nullptr);
          ASSERT_EQ(key_of(*r), key);
        }
        break;
      }
      case 9: {  // change data bytes in place through a cursor
        if (!present || model[key].empty()) break;
        const std::uint32_t c = run.below(3);
        FoundRecord found = tree.find_exact_with_page(*make_probe(key));
        cursors[c].set(found.record, found.page);
        cursor_keys[c] = key;
        pagefile::StoredRecord* r = cursors[c].refind();
        r->data()[0] = static_cast<std::uint8_t>(r->data()[0] + 1);
        model[key][0] = static_cast<char>(model[key][0] + 1);
        ASSERT_TRUE(cursors[c].mark_current_changed());
        break;
      }
    }
    if (model.size() > most) most = static_cast<std::uint32_t>(model.size());
    if (step % 250 == 249 || step + 1 == steps) {
      TreeCheck check = check_record_tree(file);
      for (const TreeProblem& p : check.problems) FAIL() << "step " << step << ": " << describe(p);
      ASSERT_EQ(check.records, model.size() + 1);
      if (check.levels > tallest) tallest = check.levels;
      std::vector<std::string> expected;
      for (const auto& entry : model) expected.push_back(entry.first);
      ASSERT_EQ(keys_forward(), expected);
      commit();
    }
  }
  // The run is only worth something if the tree grew several levels.
  EXPECT_GE(tallest, 3);
  EXPECT_GT(most, 500u);
  close_and_check_on_disk();
}

}  // namespace
}  // namespace vlr::tree
