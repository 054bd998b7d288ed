// Cursors: re-finding after deletes, splits and eviction, deleting and
// writing through a cursor, and changing a record in place.
#include "tree/cursor.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <memory>

#include "pagefile/fileheader.h"
#include "pagefile/pagefile.h"
#include "pagefile/pagerecords.h"
#include "pagefile/sharing.h"
#include "tree/pagetree.h"
#include "tree/recordtree.h"
#include "tree/tree_testing.h"
#include "tree/treecheck.h"

namespace vlr::tree {
namespace {

using testing::data_of;
using testing::key_of;
using testing::make_probe;
using testing::make_record;

// A cache of about a hundred of this file's pages, so that walks and
// look-ups over its 6,000 records evict pages all the time.
constexpr pagefile::CacheSettings kSmallCache{.clean_ceiling = 512 * 1024, .clean_floor = 0};

std::string key_for(int n) {
  char key[16];
  std::snprintf(key, sizeof key, "c%05d", n);
  return key;
}

std::string text(const pagefile::StoredRecord* record) { return record ? key_of(*record) : "(none)"; }

class CursorTest : public ::testing::Test {
 protected:
  void insert(const std::string& key, std::size_t data_length = 10) {
    tree.insert(make_record(key, std::string(data_length, 'd')));
  }
  void insert_many(int count, std::size_t data_length) {
    for (int n = 0; n < count; ++n) insert(key_for(n), data_length);
  }
  // The cursor on the record with this key, attached to its leaf.
  void stand(Cursor& cursor, const std::string& key) {
    FoundRecord found = tree.find_exact_with_page(*make_probe(key));
    ASSERT_NE(found.record, nullptr) << key;
    cursor.set(found.record, found.page);
  }
  void expect_sound() {
    for (const TreeProblem& p : check_record_tree(file).problems) ADD_FAILURE() << describe(p);
  }

  pagefile::PageFile file;
  RecordTree tree{file};
};

TEST_F(CursorTest, ACursorWhoseRecordWasDeletedRefindsNothing) {
  for (const char* key : {"a", "b", "c"}) insert(key);
  Cursor attached(file), by_key(file);
  stand(attached, "b");
  by_key.set(make_probe("b").get());
  tree.delete_record(tree.find_exact(*make_probe("b")));
  EXPECT_FALSE(attached.attached());
  EXPECT_EQ(attached.refind(), nullptr);
  EXPECT_EQ(by_key.refind(), nullptr);
  // Standing on nothing in the leaf where "b" was, the cursor stays there.
  insert("b");
  EXPECT_EQ(attached.refind(), nullptr);
  EXPECT_TRUE(attached.attached());
}

TEST_F(CursorTest, APlainInsertLeavesCursorsAttachedAndASplitDetachesThem) {
  insert_many(10, 150);
  Cursor cursor(file);
  stand(cursor, key_for(5));
  insert(key_for(100), 150);
  EXPECT_TRUE(cursor.attached());
  for (int n = 10; n < 40; ++n) insert(key_for(n), 150);
  ASSERT_EQ(file.root_page()->level, 1);
  EXPECT_FALSE(cursor.attached());
  EXPECT_EQ(text(cursor.refind()), key_for(5));
  EXPECT_TRUE(cursor.attached());
}

// A split below the root keeps the cursors on the page attached, each to
// the half that now holds its record.
TEST_F(CursorTest, ALeafSplitKeepsEachCursorOnTheHalfHoldingItsRecord) {
  for (int n = 0; n < 400; n += 2) insert(key_for(n), 150);
  ASSERT_GE(file.root_page()->level, 1);
  const FoundRecord leaf = tree.find_exact_with_page(*make_probe(key_for(200)));
  const std::string first = key_of(*pagefile::first_record(leaf.page->records));
  const std::string last = key_of(*pagefile::last_record(leaf.page->records));
  std::vector<std::unique_ptr<Cursor>> cursors;
  std::vector<std::string> keys;
  for (pagefile::StoredRecord* r = pagefile::first_record(leaf.page->records); r != nullptr; r = pagefile::next_record(r)) {
    keys.push_back(key_of(*r));
    cursors.push_back(std::make_unique<Cursor>(file));
    stand(*cursors.back(), keys.back());
  }
  Cursor on_nothing(file);
  on_nothing.set(nullptr, leaf.page);
  // The odd keys between the leaf's first and last go into it until it splits.
  const int from = std::stoi(first.substr(1)) + 1;
  const int to = std::stoi(last.substr(1));
  std::size_t leaves = 0;
  for (int n = from; n < to && leaves < 2; n += 2) {
    insert(key_for(n), 150);
    leaves = 0;
    for (std::size_t i = 0; i < cursors.size(); ++i) leaves += cursors[i]->page() != cursors[0]->page();
    leaves = leaves != 0 ? 2 : 1;
  }
  ASSERT_EQ(leaves, 2u) << "the leaf did not split";
  for (std::size_t i = 0; i < cursors.size(); ++i) {
    ASSERT_TRUE(cursors[i]->attached()) << keys[i];
    pagefile::StoredRecord* in_page = tree_find(cursors[i]->page()->records, *make_probe(keys[i]));
    EXPECT_NE(in_page, nullptr) << keys[i];
    EXPECT_EQ(text(cursors[i]->refind()), keys[i]);
    EXPECT_EQ(cursors[i]->refind(), in_page);
  }
  EXPECT_FALSE(on_nothing.attached());
  EXPECT_EQ(on_nothing.refind(), nullptr);
  expect_sound();
}

TEST_F(CursorTest, DeletingThroughACursorStepsBack) {
  for (const char* key : {"a", "b", "c", "d", "e"}) insert(key);
  Cursor cursor(file), other(file);
  stand(cursor, "c");
  stand(other, "c");
  cursor.delete_current();
  EXPECT_TRUE(cursor.attached());
  EXPECT_EQ(text(cursor.refind()), "b");
  EXPECT_EQ(text(tree.next_after(*cursor.position())), "d");
  EXPECT_EQ(other.refind(), nullptr);
  EXPECT_EQ(tree.find_exact(*make_probe("c")), nullptr);

  // Deleting the first record leaves the cursor on the minimum record, which
  // reports none but still leads to the next record.
  stand(cursor, "a");
  cursor.delete_current();
  EXPECT_EQ(cursor.refind(), nullptr);
  ASSERT_NE(cursor.position(), nullptr);
  EXPECT_EQ(text(tree.next_after(*cursor.position())), "b");
  expect_sound();
}

// The first record of a leaf has no in-page predecessor: it goes by the full
// delete, the separator follows, and the cursor lands on the last record of
// the leaf before.
TEST_F(CursorTest, DeletingALeafsFirstRecordThroughACursor) {
  insert_many(25, 187);
  pagefile::CachedPage* root = file.root_page();
  ASSERT_EQ(root->level, 1);
  pagefile::StoredRecord* second = pagefile::next_record(pagefile::first_record(root->records));
  const std::string first_of_leaf = key_of(*second);
  OwnedRecord before(pagefile::key_copy(*tree.previous_before(*make_probe(first_of_leaf))));
  Cursor cursor(file);
  stand(cursor, first_of_leaf);
  cursor.delete_current();
  EXPECT_EQ(text(cursor.refind()), key_of(*before));
  EXPECT_EQ(tree.find_exact(*make_probe(first_of_leaf)), nullptr);
  EXPECT_GT(key_of(*pagefile::next_record(pagefile::first_record(file.root_page()->records))), first_of_leaf);
  expect_sound();
}

TEST_F(CursorTest, WritingThroughACursorStandsOnTheNewRecord) {
  Cursor cursor(file);
  // Ascending writes, each at the place the previous search found: the leaf
  // splits many times under the cursor.
  for (int n = 0; n < 400; ++n) {
    FoundRecord place = tree.find_exact_with_page(*make_probe(key_for(n)));
    ASSERT_EQ(place.record, nullptr);
    cursor.set(nullptr, place.page);
    cursor.write(make_record(key_for(n), std::string(100, 'w')));
    ASSERT_EQ(text(cursor.refind()), key_for(n));
  }
  expect_sound();
  EXPECT_GE(file.root_page()->level, 1);
  // A detached cursor writes through the ordinary insert.
  cursor.set(make_probe("zz").get());
  cursor.write(make_record("zz", "tail"));
  EXPECT_EQ(text(cursor.refind()), "zz");
  // An equal key where the cursor stands is refused.
  EXPECT_EQ(testing::corruption_number([&] { cursor.write(make_record("zz", "again")); }), 706);
}

// A cursor's page is dropped by the cache's trimming; the cursor keeps a copy
// of its key and finds the record again. A change made in place through it
// reaches the file.
class CommittedCursorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "vlr-cursor-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    path_ = folder_ + "/data.vlr";
    testing::corruption_number([] {});  // arms the trap
    pagefile::PageFile file;
    ASSERT_EQ(pagefile::open_page_file(file, path_.c_str(), pagefile::kOpenCreate | pagefile::kOpenDirect | 0x02, nullptr), 0);
    pagefile::begin_update(file);
    RecordTree tree(file);
    for (int n = 0; n < 6000; ++n) tree.insert(make_record(key_for(n), std::string(200, 'a')));
    ASSERT_EQ(pagefile::end_update(file), 0);
    pagefile::close_page_file(file);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string folder_;
  std::string path_;
};

TEST_F(CommittedCursorTest, EvictionDetachesAndRefindFindsTheRecordAgain) {
  pagefile::PageFile file(kSmallCache);
  ASSERT_EQ(pagefile::open_page_file(file, path_.c_str(), pagefile::kOpenDirect | 0x02, nullptr), 0);
  RecordTree tree(file);
  Cursor cursor(file);
  FoundRecord found = tree.find_exact_with_page(*make_probe(key_for(10)));
  cursor.set(found.record, found.page);
  ASSERT_TRUE(cursor.attached());
  for (int n = 0; n < 6000; n += 7) ASSERT_NE(tree.find_exact(*make_probe(key_for(n))), nullptr);
  EXPECT_FALSE(cursor.attached());
  EXPECT_EQ(text(cursor.refind()), key_for(10));
  pagefile::end_access(file);
  pagefile::close_page_file(file);
}

// A walk that reads elsewhere between its steps (as a key walk reads each
// data record) holds only a key copy, since the cache may trim the page of
// the record it stood on; each step then climbs across leaves that come and
// go from the cache.
TEST_F(CommittedCursorTest, AWalkBetweenOtherReadsSeesEveryRecord) {
  pagefile::PageFile file(kSmallCache);
  ASSERT_EQ(pagefile::open_page_file(file, path_.c_str(), pagefile::kOpenDirect | 0x02, nullptr), 0);
  RecordTree tree(file);
  auto read_elsewhere = [&](int n) {
    for (int far = 1; far <= 12; ++far) {
      static_cast<void>(tree.find_exact(*make_probe(key_for((n + far * 487) % 6000))));
    }
  };
  int n = 0;
  OwnedRecord at = make_probe("");
  while (pagefile::StoredRecord* r = tree.next_after(*at)) {
    ASSERT_EQ(key_of(*r), key_for(n));
    at.reset(pagefile::key_copy(*r));
    read_elsewhere(n++);
  }
  EXPECT_EQ(n, 6000);
  at = make_probe("~");
  while (pagefile::StoredRecord* r = tree.previous_before(*at)) {
    ASSERT_EQ(key_of(*r), key_for(--n));
    at.reset(pagefile::key_copy(*r));
    read_elsewhere(n);
  }
  EXPECT_EQ(n, 0);
  EXPECT_LT(file.cache().clean_bytes(), kSmallCache.clean_ceiling);
  pagefile::end_access(file);
  pagefile::close_page_file(file);
}

TEST_F(CommittedCursorTest, AChangeInPlaceReachesTheFile) {
  {
    pagefile::PageFile file;
    ASSERT_EQ(pagefile::open_page_file(file, path_.c_str(), pagefile::kOpenDirect | 0x02, nullptr), 0);
    Cursor cursor(file);
    cursor.set(make_probe(key_for(4321)).get());
    EXPECT_EQ(testing::corruption_number([&] { cursor.refind(); static_cast<void>(cursor.mark_current_changed()); }),
              337);
    pagefile::begin_update(file);
    pagefile::StoredRecord* record = cursor.refind();
    ASSERT_NE(record, nullptr);
    record->data()[0] = 'Z';
    EXPECT_TRUE(cursor.mark_current_changed());
    EXPECT_TRUE(cursor.page()->changed);
    cursor.clear();
    ASSERT_EQ(pagefile::end_update(file), 0);
    pagefile::close_page_file(file);
  }
  pagefile::PageFile file;
  ASSERT_EQ(pagefile::open_page_file(file, path_.c_str(), pagefile::kOpenDirect | 0x02, nullptr), 0);
  pagefile::StoredRecord* record = RecordTree(file).find_exact(*make_probe(key_for(4321)));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(data_of(*record), "Z" + std::string(199, 'a'));
  pagefile::end_access(file);
  pagefile::close_page_file(file);
}

// When the header cannot be made current (here: another writer left junk
// where the header was), each operation fails with the number of its call.
TEST_F(CommittedCursorTest, AHeaderThatCannotBeReadIsCorruptionByCallSite) {
  pagefile::PageFile file;
  ASSERT_EQ(pagefile::open_page_file(file, path_.c_str(), pagefile::kOpenDirect | 0x02, nullptr), 0);
  Cursor cursor(file);
  cursor.set(make_probe(key_for(5)).get());
  pagefile::begin_update(file);
  abandon(file);  // forgets the header copy: the next access reads it again
  {
    std::fstream raw(path_, std::ios::in | std::ios::out | std::ios::binary);
    raw.seekp(pagefile::kSignatureAt);
    raw.write("junk", 4);
  }
  EXPECT_EQ(testing::corruption_number([&] { cursor.refind(); }), 256);
  EXPECT_EQ(testing::corruption_number([&] { cursor.write(make_record("new")); }), 232);
  EXPECT_EQ(testing::corruption_number([&] { static_cast<void>(RecordTree(file).find_exact(*make_probe("a"))); }), 1013);
  file.sharing().changed = false;
  file.os_file().close();
}

}  // namespace
}  // namespace vlr::tree
