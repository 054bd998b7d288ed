/*
 * Checks the page file and its cache from the outside, first in memory and then against a real
 * file. The in-memory tests rely on a default PageFile turning into a new data file at its first
 * access. The on-disk tests play the part of the record tree and the commit: set_records gives
 * pages their contents, write_changed places and writes them, and write_header publishes the
 * result. A second PageFile, or the same one after drop_all, then reads the pages back from disk.
 * Pages are compared as plain records through records_of, so the shape of the in-page tree never
 * matters.
 */
#include "pagefile/pagefile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pagefile/corruption_testing.h"
#include "pagefile/pagerecords.h"

namespace vlr::pagefile {
namespace {

constexpr unsigned kReadWriteShared = 0x02 | kOpenShared;

// A stored record in comparable form. The child stays 0 for leaf records, which is also what
// records_of answers for them.
struct Record {
  std::string key, data;
  PageRef child = 0;
};

// Replaces a page's records, as the record tree would after its changes.
void set_records(PageFile& file, CachedPage& page, const std::vector<Record>& in) {
  // The old records are freed here, so a cursor or pointer still standing on one of them would
  // dangle.
  free_tree(page.records);
  std::vector<StoredRecord*> records;
  // The accounted size must cover the unpacked block, or building it raises corruption 1659. A
  // leaf holding an empty record and k with v comes to 13 + 5 + (2 + 5) = 25.
  std::uint32_t accounted = kEmptyPageAccountedSize;
  for (const Record& r : in) {
    StoredRecord* s = new_record(static_cast<std::uint32_t>(r.key.size()),
                                 static_cast<std::uint32_t>(r.data.size()));
    // Key and data bytes are copied in, so the stored record does not refer to the caller's
    // strings.
    std::memcpy(s->bytes(), r.key.data(), r.key.size());
    std::memcpy(s->data(), r.data.data(), r.data.size());
    s->child = r.child;
    records.push_back(s);
    accounted += s->total_length + (page.level ? kInternalRecordCost : kLeafRecordCost);
  }
  // The records keep the order they are given in; the file's empty tree serves as the marker the
  // balanced tree needs.
  page.records = build_balanced_tree(records.data(), static_cast<std::uint32_t>(records.size()),
                                     file.empty_tree());
  page.accounted_size = accounted;
  // Without this the page could stay out of the changed ring, which the write passes walk, or keep
  // a block built from its former records.
  file.mark_changed(page);
}

std::vector<Record> records_of(const CachedPage& page) {
  std::vector<Record> out;
  for (StoredRecord* r = first_record(page.records); r != nullptr; r = next_record(r)) {
    // Lengths are passed explicitly because keys and data may hold zero bytes. The child of a leaf
    // record is replaced by 0, so whatever the field holds cannot spoil a comparison.
    out.push_back({std::string(reinterpret_cast<const char*>(r->bytes()), r->key_length),
                   std::string(reinterpret_cast<const char*>(r->data()), r->data_length()),
                   page.level ? r->child : 0});
  }
  return out;
}

// Comparing whole vectors of records goes through this operator, so a wrong child reference fails
// a test just as a wrong key does.
bool operator==(const Record& a, const Record& b) {
  return a.key == b.key && a.data == b.data && a.child == b.child;
}

// The root takes the first temporary reference, -1, so the next new page gets -2. The root's
// accounted size is the 13-byte header plus 5 for its zero-length record, 18 in all.
TEST(PageFile, NewFileRootHoldsOnlyTheMinimumRecord) {
  PageFile file;
  CachedPage* root = file.root_page();
  EXPECT_EQ(root->ref, -1);
  EXPECT_EQ(file.header().root(), -1);
  EXPECT_EQ(file.header().change_counter(), 1);
  ASSERT_EQ(root->record_count(), 1u);
  EXPECT_EQ(first_record(root->records)->total_length, 0);
  EXPECT_EQ(root->accounted_size, kEmptyPageAccountedSize + kLeafRecordCost);
  EXPECT_TRUE(root->changed);
  EXPECT_TRUE(file.sharing().changed);
  // A second access must find the same page in the cache and not start another root.
  EXPECT_EQ(file.root_page(), root);

  CachedPage* page = file.new_page(1);
  EXPECT_EQ(page->ref, -2);
  EXPECT_EQ(page->level, 1);
  EXPECT_EQ(page->record_count(), 0u);
  EXPECT_EQ(file.get_page(-2), page);
  EXPECT_EQ(file.cache().changed_count(), 2u);
  // Discarding takes the page out of both the changed ring and the lookup table; the root stays as
  // the one changed page.
  file.discard_page(page);
  EXPECT_EQ(file.cache().changed_count(), 1u);
  EXPECT_EQ(file.cache().find(-2), nullptr);
}

// A file never committed reads as an empty tree; only an update writes it.
TEST(PageFile, ANewFileReadsAsAnEmptyTreeOutsideAnUpdate) {
  PageFile file;
  file.sharing().read_mode = true;
  CachedPage* root = file.root_page();
  EXPECT_EQ(root->record_count(), 1u);  // the zero-length minimum record
  EXPECT_FALSE(root->changed);
  EXPECT_FALSE(file.sharing().changed);
  file.sharing().read_mode = false;
  // The root is asked for again after the switch to update mode, because it is this access that
  // has to turn the empty file into a changed one.
  EXPECT_TRUE(file.root_page()->changed);
  EXPECT_TRUE(file.sharing().changed);
}

// The trimming rule in bytes, with a floor and a ceiling of 20 and 100
// pages' worth.
TEST(PageCache, TrimmingKeepsPagesUsedOftenForTheirAge) {
  // Both expected counts are one page below a limit: trimming goes on until the clean bytes are
  // under it, giving 19 for the floor of 20 pages and 99 for the ceiling of 100.
  struct Case {
    const char* name;
    int extra_rounds;  // touches of every page after the first
    std::uint32_t clean_after;
  } cases[] = {
      {"pages used once: trimmed to the floor", 0, 19},
      {"pages used often: trimmed below the ceiling", 20, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageFile file;
    std::vector<CachedPage*> pages;
    for (PageRef ref = 0; ref < 150; ++ref) {
      CachedPage* page = file.cache().create(ref);
      page->records = file.empty_tree();  // loaded, empty
      // The charge follows from the page's contents, so it is taken again once the records are
      // set.
      file.cache().recharge(*page);
      pages.push_back(page);
    }
    // The limits are multiples of a measured charge, so the expected counts hold whatever a page
    // costs in memory.
    const std::uint64_t page_bytes = pages[0]->charge;
    file.cache().set_settings({.clean_ceiling = 100 * page_bytes, .clean_floor = 20 * page_bytes});
    CachedPage* kept = file.new_page(0);  // changed pages are never trimmed
    for (int round = 0; round < c.extra_rounds; ++round) {
      // Each round touches the pages in ascending reference order, so page 0 stays the least
      // recently used and page 149 the most recent.
      for (CachedPage* page : pages) file.cache().touch(*page);
    }
    ASSERT_EQ(file.cache().clean_count(), 150u);
    ASSERT_EQ(file.cache().clean_bytes(), 150 * page_bytes);
    // get_page trims before it touches. Page 149 is the most recently used, so it survives and is
    // answered from the cache without a read.
    CachedPage* recent = file.get_page(149);
    EXPECT_EQ(recent, pages.back());
    EXPECT_EQ(file.cache().clean_count(), c.clean_after);
    EXPECT_EQ(file.cache().find(kept->ref), kept);
    // The least recently used pages went first.
    EXPECT_EQ(file.cache().find(0), nullptr);
    // The survivors are the newest pages: 131 to 149 when 19 remain, 51 to 149 when 99 remain. The
    // head of the clean ring is the oldest of them.
    EXPECT_EQ(file.cache().clean_head()->ref, static_cast<PageRef>(150 - c.clean_after));
  }
}

// However low the floor, the pages a tree operation works on stay.
TEST(PageCache, TrimmingKeepsAFewPagesWhateverTheFloor) {
  // With both limits at 0 the byte rule alone would empty the cache, so what remains is due to the
  // minimum page count.
  PageFile file({.clean_ceiling = 0, .clean_floor = 0});
  for (PageRef ref = 0; ref < 50; ++ref) file.cache().create(ref)->records = file.empty_tree();
  file.cache().trim();
  EXPECT_EQ(file.cache().clean_count(), PageCache::kFewestCleanPages - 1);
}

// The table grows with the pages it holds; references below zero are
// pages like any other.
TEST(PageCache, FindsEveryPageAsTheTableGrows) {
  // References run from -3000 to 6999, so the page at index i has reference -3000 + i, and 7000 is
  // the first one absent.
  PageFile file;
  std::vector<CachedPage*> pages;
  for (PageRef ref = -3000; ref < 7000; ref += 1) pages.push_back(file.cache().create(ref));
  for (CachedPage* page : pages) ASSERT_EQ(file.cache().find(page->ref), page);
  EXPECT_EQ(file.cache().find(7000), nullptr);
  // Page 5 moves from -2995 to 123456: it must be found under the new reference and no longer
  // under the old one.
  file.cache().rekey(*pages[5], 123456);
  EXPECT_EQ(file.cache().find(pages[5]->ref), pages[5]);
  EXPECT_EQ(file.cache().find(-3000 + 5), nullptr);
  file.cache().discard(pages[7]);
  EXPECT_EQ(file.cache().find(-3000 + 7), nullptr);
  // Removing one entry must leave its neighbours reachable.
  EXPECT_EQ(file.cache().find(-3000 + 8), pages[8]);
}

// A cursor must outlive its page. When the page goes, a cursor on a record gets its own copy of
// the key, from which its position can be found again.
TEST(PageCache, CursorsAreDetachedWithKeyCopiesWhenTheirPageGoes) {
  PageFile file;
  CachedPage* root = file.root_page();
  set_records(file, *root, {{"", ""}, {"key", "data"}});
  PageCursorLink on_key, on_nothing;
  on_key.record = last_record(root->records);
  attach_cursor(*root, on_key);
  attach_cursor(*root, on_nothing);
  PageCursorLink moved;
  attach_cursor(*root, moved);
  // Cursors are linked in at the front, so taking out the last one attached makes on_nothing the
  // head again.
  unlink_cursor(moved);
  EXPECT_EQ(root->cursors, &on_nothing);

  file.drop_all();
  EXPECT_EQ(on_key.page, nullptr);
  EXPECT_EQ(on_nothing.page, nullptr);
  ASSERT_NE(on_key.record, nullptr);
  // Only the key is copied: the record held seven bytes, key and data, and the copy holds three.
  EXPECT_EQ(on_key.record->total_length, 3);
  EXPECT_EQ(std::memcmp(on_key.record->bytes(), "key", 3), 0);
  // The copy belongs to the cursor's holder and not to the page, so the test has to free it.
  free_record(on_key.record);
}

// Gives each test a data file in a temporary folder of its own. The file itself is created when a
// test first opens it.
class PageFileOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array.
    char folder[] = "/tmp/pagefile_test_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    path_ = folder_ + "/data.vlr";
  }
  void TearDown() override {
    // rmdir removes only an empty folder, so the file has to go first.
    unlink(path_.c_str());
    rmdir(folder_.c_str());
  }

  void open(PageFile& file) { ASSERT_EQ(file.os_file().open(path_.c_str(), kReadWriteShared, ""), platform::OsError()); }

  // The page side of a commit: pack and place, then write through the
  // journal where needed. Answers the journal's start.
  static std::uint32_t write_changed(PageFile& file) {
    // The old end is noted before placement moves anything: the journal pass compares page homes
    // with it to decide which of them hold data of the last commit.
    file.sharing().old_end = static_cast<std::uint32_t>(logical_end(file.header()));
    file.write_pages(WriteMode::kPackAndPlace);
    file.regions().compact();
    // The journal begins past both the new contents and the old ones, so it overwrites neither.
    // With a file end of 5000 and an old end of 6000 it starts at 6000.
    const auto start = static_cast<std::uint32_t>(
        std::max<std::uint64_t>(file.regions().file_end(), file.sharing().old_end));
    // Start and end are equal at first, meaning an empty journal; the pass that follows advances
    // the end as it appends blocks.
    file.header().set_journal_start(start);
    file.header().set_journal_end(start);
    file.write_pages(WriteMode::kJournal);
    return start;
  }

  static void write_header(PageFile& file) {
    // Only the copy loses its journal bounds. The file on disk then shows no pending journal, so
    // pages that were journalled must have been written home before this call.
    FileHeader settled = file.header();
    settled.set_journal_start(0);
    settled.set_journal_end(0);
    file.os_file().write(0, settled.bytes(), kFileHeaderSize);
    ASSERT_EQ(file.os_file().write_error(), platform::OsError());
  }

  std::string folder_, path_;
};

TEST_F(PageFileOnDisk, PagesWrittenHomeStayCleanAndReadBack) {
  const std::vector<Record> leaf_a = {{"", ""}, {"apple", std::string(300, 'x')}};
  const std::vector<Record> leaf_b = {{"m", "1"}, {"n", "2"}};
  {
    PageFile file;
    open(file);
    CachedPage* root = file.root_page();
    CachedPage* a = file.new_page(0);
    CachedPage* b = file.new_page(0);
    set_records(file, *a, leaf_a);
    set_records(file, *b, leaf_b);
    // The level is set before the records because it decides the cost of each record, 9 in an
    // internal page against 5 in a leaf.
    root->level = 1;
    // The children still have temporary negative references here; placement replaces them and
    // corrects the root's records.
    set_records(file, *root, {{"", "", a->ref}, {"m", "", b->ref}});
    write_changed(file);
    EXPECT_EQ(file.cache().changed_count(), 0u);  // all went home: the file was empty
    // They stay as clean pages, decoded from what was written.
    CachedPage* kept = file.cache().find(file.header().root());
    // Placement gave the root a new reference, so it is looked up under the one the header now
    // names, not under -1.
    ASSERT_NE(kept, nullptr);
    EXPECT_FALSE(kept->changed);
    EXPECT_EQ(records_of(*kept).size(), 2u);
    EXPECT_EQ(records_of(*file.get_page(records_of(*kept)[0].child)), leaf_a);
    write_header(file);
  }
  // A new PageFile starts with an empty cache, so everything below comes from the disk.
  PageFile file;
  open(file);
  CachedPage* root = file.root_page();
  EXPECT_EQ(root->level, 1);
  const std::vector<Record> separators = records_of(*root);
  ASSERT_EQ(separators.size(), 2u);
  // A temporary reference means nothing outside the process that made it, so none may reach the
  // file.
  EXPECT_GE(separators[0].child, 0);
  EXPECT_EQ(records_of(*file.get_page(separators[0].child)), leaf_a);
  EXPECT_EQ(records_of(*file.get_page(separators[1].child)), leaf_b);
  EXPECT_FALSE(root->changed);
}

TEST_F(PageFileOnDisk, PlacementMovesPagesThatAreNotCachedAndRepointsTheirParents) {
  const std::vector<std::vector<Record>> leaves = {
      {{"", ""}, {"a", "1"}}, {{"f", "2"}, {"g", "3"}}, {{"m", "4"}, {"n", "5"}}};
  PageFile file;
  open(file);
  CachedPage* root = file.root_page();
  std::vector<Record> separators;
  for (const std::vector<Record>& leaf : leaves) {
    CachedPage* page = file.new_page(0);
    set_records(file, *page, leaf);
    separators.push_back({leaf.front().key, "", page->ref});
  }
  root->level = 1;
  set_records(file, *root, separators);
  write_changed(file);
  write_header(file);
  // Emptying the cache makes placement fetch the page it has to move.
  file.drop_all();

  // The first leaf grows out of its class: the last page of its region, not
  // cached, fills its slot, and the root learns where that page went.
  std::vector<Record> grown = leaves[0];
  std::string varied;
  while (varied.size() < 600) varied += "abcdefghijklmnopqrstuvwxyz";  // no runs to pack
  grown.push_back({"b", varied});
  root = file.root_page();
  // Noted before the write, to show afterwards that this page was moved.
  const PageRef last_leaf = records_of(*root)[2].child;
  set_records(file, *file.get_page(records_of(*root)[0].child), grown);
  write_changed(file);
  // Pages whose home lies below the old end were only journalled and are still changed. This pass
  // writes them home, which must happen before the header without a journal goes out.
  file.write_pages(WriteMode::kHome);
  EXPECT_EQ(file.cache().changed_count(), 0u);
  write_header(file);

  PageFile reader;
  open(reader);
  const std::vector<Record> children = records_of(*reader.root_page());
  ASSERT_EQ(children.size(), 3u);
  EXPECT_EQ(records_of(*reader.get_page(children[0].child)), grown);
  EXPECT_EQ(records_of(*reader.get_page(children[1].child)), leaves[1]);
  EXPECT_EQ(records_of(*reader.get_page(children[2].child)), leaves[2]);
  // The long value is 24 alphabets, 624 bytes. The page unpacks to more than 512 and at most 655
  // bytes, which takes three units.
  EXPECT_EQ(reader.regions().size_class_of(children[0].child), 3);
  EXPECT_NE(children[2].child, last_leaf);
}

TEST_F(PageFileOnDisk, PendingJournalRedirectsReads) {
  const std::vector<Record> old_records = {{"", ""}, {"k", "old"}};
  const std::vector<Record> new_records = {{"", ""}, {"k", "new"}};
  PageFile writer;
  open(writer);
  set_records(writer, *writer.root_page(), old_records);
  write_changed(writer);
  write_header(writer);

  set_records(writer, *writer.root_page(), new_records);
  // The root still fits one unit and its home lies below the old end, so this time it goes to the
  // journal and its home keeps the old records.
  const std::uint32_t journal = write_changed(writer);
  ASSERT_EQ(writer.cache().changed_count(), 1u);  // journalled, kept for the home write
  EXPECT_EQ(writer.header().journal_end(), journal + kPageUnit);

  PageFile reader;
  open(reader);
  EXPECT_EQ(records_of(*reader.root_page()), old_records);
  // Without this the cached root would answer the next read and the redirection would not be
  // tried.
  reader.drop_all();
  reader.add_redirection(static_cast<std::uint32_t>(home_offset(reader.header().root())), journal);
  EXPECT_EQ(records_of(*reader.get_page(reader.header().root())), new_records);

  writer.write_pages(WriteMode::kHome);
  EXPECT_EQ(writer.cache().changed_count(), 0u);
  reader.drop_all();
  reader.clear_redirections();
  // The redirection is gone, so these records can only come from the page's home.
  EXPECT_EQ(records_of(*reader.get_page(reader.header().root())), new_records);
}

TEST_F(PageFileOnDisk, DamagedStoredLengthIsCorruption) {
  {
    PageFile file;
    open(file);
    set_records(file, *file.root_page(), {{"", ""}, {"k", "v"}});
    write_changed(file);
    write_header(file);
  }
  const int fd = ::open(path_.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  const std::uint8_t stored[2] = {0x01, 0x02};  // 513: a block of three units
  // The only page lies directly behind the file header. 513 rounds up to 768 bytes, while its
  // region holds blocks of 256.
  ASSERT_EQ(pwrite(fd, stored, 2, kFileHeaderSize + kPageStoredLengthAt), 2);
  close(fd);
  PageFile file;
  open(file);
  EXPECT_EQ(corruption_number([&] { file.root_page(); }), 1477);
  // A page that failed to load must not stay in the cache, where a later call would take it for a
  // loaded one.
  EXPECT_EQ(file.cache().find(file.header().root()), nullptr);
}

}  // namespace
}  // namespace vlr::pagefile
