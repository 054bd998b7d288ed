/*
 * Takes tables through their whole life on real files in a test folder: create, open, add records,
 * rename, copy, empty, close and remove, then checks what the file and the table state say
 * afterwards. Records go in through add, which writes straight into the record tree inside one
 * update, and are read back by walking the data records and the key entries separately, so that a
 * disagreement between the two shows. Tables of one file share one open page file and one counter,
 * from which both table numbers and record numbers are drawn.
 */
#include "tables/lifecycle.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "pagefile/pagefile.h"
#include "pagefile/sharing.h"
#include "pagefile/bytecoding.h"
#include "tables/datarecords.h"
#include "tables/metadata.h"
#include "tables/openfiles.h"
#include "tables/tables_testing.h"
#include "tables/opentable.h"
#include "tables/tablewalks.h"
#include "host/collation.h"
#include "tables/collationrecord.h"
#include "tree/ownedrecord.h"
#include "tree/recordtree.h"

namespace vlr::tables {
namespace {

using host::HostError;

using table_testing::TestTable;

constexpr unsigned kReadWrite = 0x42;
constexpr std::int32_t kLength = 8;

// Reads the file in binary, so that two snapshots can be compared byte for byte. A file that
// cannot be opened gives an empty string rather than an error.
std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Adds a record the way record access does: a new number, the data record,
// an entry of a made-up key 0 with duplicates (the record number ends its key),
// and the count.
std::uint32_t add(Table& table, const std::string& bytes) {
  pagefile::PageFile& file = table.file();
  // The new number, the data record, its entry and the count all change between begin_update and
  // end_update, so a later walk finds entries and count in step with the data.
  pagefile::begin_update(file);
  std::uint32_t number = issue_record_number(table);
  tree::OwnedRecord data = data_key(table.number(), number, kLength);
  // Shorter content is padded with zeros and longer content is cut at kLength: "first" fills 5 of
  // the 8 bytes and leaves 3 zeros.
  std::memset(data->data(), 0, kLength);
  std::memcpy(data->data(), bytes.data(), std::min<std::size_t>(bytes.size(), kLength));
  // release hands the record over to the tree, so data must not be used after this.
  tree::RecordTree(file).insert(data.release());
  // The 9 key bytes are the table number (4, big-endian), the key number 0 and the record number
  // (4, big-endian). Table 1 with record 2 gives 00 00 00 01 00 00 00 00 02, so entries of one
  // table sort by record number.
  tree::OwnedRecord entry(pagefile::new_record(9, 0));
  pagefile::put32_be(entry->bytes(), table.number());
  entry->bytes()[4] = 0;
  pagefile::put32_be(entry->bytes() + 5, number);
  tree::RecordTree(file).insert(entry.release());
  count_add(table, kTableIndex, 1);
  pagefile::end_update(file);
  return number;
}

// Starts at the first data record and then asks for the next one after the number just read, so
// the result is in ascending order. An empty table gives an empty vector.
std::vector<std::uint32_t> record_numbers(Table& table) {
  std::vector<std::uint32_t> numbers;
  for (pagefile::StoredRecord* r = find_kind(table, REC_DATA, Search::kForward); r != nullptr;
       r = find_data(table, record_number_of(*r), Search::kForward)) {
    numbers.push_back(record_number_of(*r));
  }
  // Access ends after the last stored record has been looked at; the numbers were copied out, so
  // the result does not depend on it.
  pagefile::end_access(table.file());
  return numbers;
}

// The record numbers the table's key 0 entries point at.
std::vector<std::uint32_t> entry_targets(Table& table) {
  std::vector<std::uint32_t> targets;
  // The probe is the 5 bytes that begin the table's key 0 entries, without a record number. Being
  // a shorter key, it sorts before them, and the forward search lands on the first entry.
  tree::OwnedRecord probe(pagefile::new_record(5, 0));
  pagefile::put32_be(probe->bytes(), table.number());
  probe->bytes()[4] = 0;
  for (pagefile::StoredRecord* r = find_near(table.file(), *probe, Search::kForward); r != nullptr;
       r = find_near(table.file(), *r, Search::kForward)) {
    // The record number sits behind the table number (4 bytes) and the key number (1 byte).
    targets.push_back(pagefile::get32_be(r->bytes() + 5));
  }
  pagefile::end_access(table.file());
  return targets;
}

// GoogleTest builds a new fixture object for each test, so a test starts with its own folder_ and
// shares no tables with the others.
class Lifecycle : public ::testing::Test {
 protected:
  // The table's name follows the file's after a backslash and an exclamation mark: name("A") ends
  // in db\!A, while name() names the file alone.
  std::string name(const std::string& table = "") {
    return folder_.file("db") + (table.empty() ? "" : "\\!" + table);
  }
  std::string file() { return folder_.file("db.VLR"); }
  table_testing::Folder folder_;
};

// Traces the shared counter: table A takes 1, its record 2, table B 3, its record 4, and A's
// second record 5. Interleaving the two tables is what tells one counter per file from one per
// table.
TEST_F(Lifecycle, NumbersTablesAndRecordsFromOneCounter) {
  TestTable a(name("A"), kLength), b(name("B"), kLength);
  ASSERT_EQ(create_table(a.get()), HostError::kNone);
  ASSERT_EQ(open_operation(a.get(), kReadWrite), HostError::kNone);
  EXPECT_EQ(a.state().number(), 1u);
  EXPECT_EQ(add(a.state(), "first"), 2u);
  ASSERT_EQ(create_table(b.get()), HostError::kNone);
  ASSERT_EQ(open_operation(b.get(), kReadWrite), HostError::kNone);
  EXPECT_EQ(b.state().number(), 3u);
  EXPECT_EQ(add(b.state(), "first"), 4u);
  // Both tables must use the same open page file, with a share count of 2; closing A takes it down
  // to 1 and leaves B usable.
  EXPECT_EQ(a.state().file_pointer(), b.state().file_pointer());
  EXPECT_EQ(share_count(a.state().file_pointer()), 2);
  EXPECT_EQ(add(a.state(), "second"), 5u);
  EXPECT_EQ(close_table(a.get()), HostError::kNone);
  EXPECT_EQ(share_count(b.state().file_pointer()), 1);
  // Record 5 belongs to A, so a walk over B has to stop at 4.
  EXPECT_EQ(record_numbers(b.state()), (std::vector<std::uint32_t>{4}));
  EXPECT_EQ(close_table(b.get()), HostError::kNone);
  EXPECT_EQ(close_table(b.get()), HostError::kNone);  // a second close is harmless
}

TEST_F(Lifecycle, CreateOverAnExistingNameReplacesTheTable) {
  TestTable t(name("T"), kLength);
  ASSERT_EQ(create_table(t.get()), HostError::kNone);
  ASSERT_EQ(open_operation(t.get(), kReadWrite), HostError::kNone);
  add(t.state(), "old");
  // Kept from before the second create, because the state then takes on the new table's number.
  const std::uint32_t old_number = t.state().number();
  ASSERT_EQ(create_table(t.get()), HostError::kNone);
  ASSERT_EQ(open_operation(t.get(), kReadWrite), HostError::kNone);
  EXPECT_GT(t.state().number(), old_number);
  EXPECT_TRUE(record_numbers(t.state()).empty());
  // Adding 0 changes nothing and answers the current count.
  EXPECT_EQ(count_add(t.state(), kTableIndex, 0), 0u);
  tree::OwnedRecord probe(pagefile::new_record(4, 0));
  // A 4-byte key of old_number + 1 sorts after whatever the old table had and before the next
  // table's records. For old number 1 the probe is 00 00 00 02, and the record before it would be
  // the last leftover of table 1, if there were one.
  pagefile::put32_be(probe->bytes(), old_number + 1);
  pagefile::StoredRecord* left = tree::RecordTree(t.state().file()).previous_before(*probe);
  EXPECT_TRUE(left == nullptr || pagefile::get32_be(left->bytes()) != old_number);
  pagefile::end_access(t.state().file());
}

TEST_F(Lifecycle, OpenRefusesWhatDoesNotMatchOrExist) {
  {
    TestTable t(name("T"), kLength);
    ASSERT_EQ(create_table(t.get()), HostError::kNone);
  }
  // Taken once the table exists; the refused opens that follow must leave these bytes as they are.
  const std::string before = contents(file());
  TestTable longer(name("T"), kLength + 1);
  // The stored record length is 8 and this descriptor declares 9, so the open is refused and the
  // table stays closed.
  EXPECT_EQ(host::to_int(open_operation(longer.get(), kReadWrite)), 47);
  EXPECT_FALSE(is_open(longer.get()));
  TestTable missing(name("NOPE"), kLength);
  EXPECT_EQ(host::to_int(open_operation(missing.get(), kReadWrite)), 2);
  TestTable write_only(name("T"), kLength);
  // The definition matches here, so it is the open mode alone that gets the refusal.
  EXPECT_EQ(host::to_int(open_operation(write_only.get(), 0x41)), 5);
  TestTable creating(name("NEW"), kLength);
  EXPECT_EQ(host::to_int(open_operation(creating.get(), 0x142)), 2);  // only create creates
  EXPECT_EQ(contents(file()), before);
  // With no file at all the answer is the same 2 as for a missing table, and the failed open must
  // not leave a new file behind.
  TestTable no_file(folder_.file("none"), kLength);
  EXPECT_EQ(host::to_int(open_operation(no_file.get(), kReadWrite)), 2);
  EXPECT_FALSE(table_testing::file_exists(folder_.file("none.VLR")));
  // Table names are matched without regard to case: "t" opens T, and the descriptor gets the full
  // name back with the file's extension and the table name in upper case.
  TestTable same(name("t"), kLength);
  EXPECT_EQ(open_operation(same.get(), kReadWrite), HostError::kNone);
  EXPECT_EQ(std::string(same->file_name), file() + "\\!T");
}

TEST_F(Lifecycle, RenameKeepsNumbersAndCopyRenumbers) {
  TestTable t(name("T"), kLength);
  ASSERT_EQ(create_table(t.get()), HostError::kNone);
  ASSERT_EQ(open_operation(t.get(), kReadWrite), HostError::kNone);
  std::uint32_t first = add(t.state(), "one");
  std::uint32_t second = add(t.state(), "two");
  const std::uint32_t number = t.state().number();

  // A rename leaves the descriptor closed, so the table has to be opened under its new name. Table
  // and record numbers stay, which keeps the record keys valid.
  ASSERT_EQ(rename_table(t.get(), name("R").c_str()), HostError::kNone);
  EXPECT_FALSE(is_open(t.get()));
  TestTable r(name("R"), kLength);
  ASSERT_EQ(open_operation(r.get(), kReadWrite), HostError::kNone);
  EXPECT_EQ(r.state().number(), number);
  EXPECT_EQ(record_numbers(r.state()), (std::vector<std::uint32_t>{first, second}));
  // The old name must be gone, not left as a second name for the same table.
  EXPECT_EQ(host::to_int(open_operation(t.get(), kReadWrite)), 2);

  ASSERT_EQ(copy_table(r.get(), name("C").c_str()), HostError::kNone);
  TestTable c(name("C"), kLength);
  ASSERT_EQ(open_operation(c.get(), kReadWrite), HostError::kNone);
  std::vector<std::uint32_t> copied = record_numbers(c.state());
  ASSERT_EQ(copied.size(), 2u);
  // The copy lives in the same file, so its records need numbers of their own. They are shifted by
  // one common amount: records 2 and 3 keep their distance of 1 but land above 3.
  EXPECT_GT(copied[0], second);
  EXPECT_EQ(copied[1] - copied[0], second - first);
  // The entries must point at the new numbers; entries copied unchanged would still name the
  // source's records.
  EXPECT_EQ(entry_targets(c.state()), copied);
  EXPECT_EQ(count_add(c.state(), kTableIndex, 0), 2u);
  // The counter has passed every number the copy used.
  EXPECT_GT(add(c.state(), "three"), copied[1]);
}

TEST_F(Lifecycle, CopyOntoAnExistingNameReplacesItRenameIsRefused) {
  TestTable source(name("S"), kLength), other(name("O"), kLength);
  ASSERT_EQ(create_table(source.get()), HostError::kNone);
  ASSERT_EQ(open_operation(source.get(), kReadWrite), HostError::kNone);
  add(source.state(), "s");
  ASSERT_EQ(create_table(other.get()), HostError::kNone);
  ASSERT_EQ(open_operation(other.get(), kReadWrite), HostError::kNone);
  add(other.state(), "o1");
  add(other.state(), "o2");
  // The target is closed before it is used as the goal of a rename and a copy.
  ASSERT_EQ(close_table(other.get()), HostError::kNone);

  const std::string before = contents(file());
  // A rename onto a name in use is refused, and the byte comparison shows that the refusal comes
  // without a change to the file.
  EXPECT_EQ(host::to_int(rename_table(source.get(), name("O").c_str())), 5);
  EXPECT_EQ(contents(file()), before);
  ASSERT_EQ(open_operation(source.get(), kReadWrite), HostError::kNone);
  EXPECT_EQ(record_numbers(source.state()).size(), 1u);

  ASSERT_EQ(copy_table(source.get(), name("O").c_str()), HostError::kNone);
  ASSERT_EQ(open_operation(other.get(), kReadWrite), HostError::kNone);
  // The target held two records and the source one. A result of 1 shows a replacement; a merge
  // would give 3.
  EXPECT_EQ(record_numbers(other.state()).size(), 1u);
  EXPECT_EQ(count_add(other.state(), kTableIndex, 0), 1u);
}

TEST_F(Lifecycle, CopyAndRenameIntoAnotherFile) {
  TestTable t(name("T"), kLength);
  ASSERT_EQ(create_table(t.get()), HostError::kNone);
  ASSERT_EQ(open_operation(t.get(), kReadWrite), HostError::kNone);
  add(t.state(), "one");
  const std::string other = folder_.file("other");
  // The copy comes first, because the rename takes the table out of this file. The targets are
  // given as "c" and "r" and are found below as C and R.
  ASSERT_EQ(copy_table(t.get(), (other + "\\!c").c_str()), HostError::kNone);
  ASSERT_EQ(rename_table(t.get(), (other + "\\!r").c_str()), HostError::kNone);
  for (const char* table : {"C", "R"}) {
    TestTable moved(other + "\\!" + table, kLength);
    ASSERT_EQ(open_operation(moved.get(), kReadWrite), HostError::kNone) << table;
    EXPECT_EQ(record_numbers(moved.state()).size(), 1u) << table;
    // Data records and entries must agree on the numbers they got in the new file.
    EXPECT_EQ(entry_targets(moved.state()), record_numbers(moved.state())) << table;
  }
  EXPECT_EQ(host::to_int(open_operation(t.get(), kReadWrite)), 2);
}

TEST_F(Lifecycle, WholeFileCopyAndRename) {
  // Without a table part the name stands for the file as a whole, and so do the copy's source and
  // target.
  TestTable t(folder_.file("whole"), kLength);
  ASSERT_EQ(create_table(t.get()), HostError::kNone);
  ASSERT_EQ(open_operation(t.get(), kReadWrite), HostError::kNone);
  add(t.state(), "one");
  ASSERT_EQ(copy_table(t.get(), folder_.file("copy").c_str()), HostError::kNone);
  // The target was given in lower case and the file appears in upper case.
  EXPECT_TRUE(table_testing::file_exists(folder_.file("COPY.VLR")));
  TestTable copy(folder_.file("COPY"), kLength);
  ASSERT_EQ(open_operation(copy.get(), kReadWrite), HostError::kNone);
  EXPECT_EQ(record_numbers(copy.state()).size(), 1u);
}

TEST_F(Lifecycle, EmptyKeepsTheDefinition) {
  TestTable t(name("T"), kLength, {}, 1);
  ASSERT_EQ(create_table(t.get()), HostError::kNone);
  ASSERT_EQ(open_operation(t.get(), kReadWrite), HostError::kNone);
  add(t.state(), "one");
  add(t.state(), "two");
  ASSERT_EQ(empty_table(t.get()), HostError::kNone);
  // The count, the data records and the entries are three separate things in the file, so each is
  // checked.
  EXPECT_EQ(count_add(t.state(), kTableIndex, 0), 0u);
  EXPECT_TRUE(record_numbers(t.state()).empty());
  EXPECT_TRUE(entry_targets(t.state()).empty());
  // Closing and opening again shows that the zero count is also what the file gives, and that the
  // definition still matches the descriptor.
  ASSERT_EQ(close_table(t.get()), HostError::kNone);
  ASSERT_EQ(open_operation(t.get(), kReadWrite), HostError::kNone);
  EXPECT_EQ(count_add(t.state(), kTableIndex, 0), 0u);
}

TEST_F(Lifecycle, RemovingTheLastTableDeletesTheFile) {
  TestTable a(name("A"), kLength), b(name("B"), kLength);
  ASSERT_EQ(create_table(a.get()), HostError::kNone);
  ASSERT_EQ(create_table(b.get()), HostError::kNone);
  ASSERT_EQ(open_operation(b.get(), kReadWrite), HostError::kNone);
  add(b.state(), "b");
  ASSERT_EQ(close_table(b.get()), HostError::kNone);
  ASSERT_EQ(remove_table(b.get()), HostError::kNone);
  // A is still in the file, so removing B must leave the file in place.
  EXPECT_TRUE(table_testing::file_exists(file()));
  EXPECT_EQ(host::to_int(open_operation(b.get(), kReadWrite)), 2);
  ASSERT_EQ(open_operation(a.get(), kReadWrite), HostError::kNone);
  // nullopt starts the walk at the first name; passing a name back asks for the one after it. With
  // B removed, A is both first and last.
  std::optional<std::string> first = next_table_name(a.state().file(), std::nullopt);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, "A");
  EXPECT_FALSE(next_table_name(a.state().file(), first).has_value());
  pagefile::end_access(a.state().file());
  ASSERT_EQ(close_table(a.get()), HostError::kNone);
  ASSERT_EQ(remove_table(a.get()), HostError::kNone);
  // With its last table gone the file goes too.
  EXPECT_FALSE(table_testing::file_exists(file()));
}

// A table name too long for a name record is refused before the table is
// bound to a file; removing it must answer that, not reach for the file.
TEST_F(Lifecycle, RemovingATableWhoseNameIsTooLongIsRefused) {
  TestTable a(name("A"), kLength);
  ASSERT_EQ(create_table(a.get()), HostError::kNone);
  // A exists in the same file, so the check after the refusal can show that the file was left in
  // place.
  TestTable long_name(name(std::string(7531, 'X')), kLength);
  EXPECT_EQ(remove_table(long_name.get()), HostError::kMismatch);
  EXPECT_TRUE(table_testing::file_exists(file()));
}

TEST_F(Lifecycle, TableNamesWalkInByteOrder) {
  // Created out of order on purpose: B, A, C must come back as A, B, C, so the order is that of
  // the names and not of creation.
  for (const char* t : {"B", "A", "C"}) {
    TestTable table(name(t), kLength);
    ASSERT_EQ(create_table(table.get()), HostError::kNone);
  }
  TestTable a(name("A"), kLength);
  ASSERT_EQ(open_operation(a.get(), kReadWrite), HostError::kNone);
  std::vector<std::string> names;
  for (auto n = next_table_name(a.state().file(), std::nullopt); n; n = next_table_name(a.state().file(), n)) {
    names.push_back(*n);
  }
  pagefile::end_access(a.state().file());
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C"}));
}

// A table closed after a corruption was caught on it commits nothing, not
// even later through another table of the same file.
TEST_F(Lifecycle, CloseAfterACaughtCorruptionCommitsNothing) {
  TestTable t(name("T"), kLength), other(name("O"), kLength);
  ASSERT_EQ(create_table(t.get()), HostError::kNone);
  ASSERT_EQ(create_table(other.get()), HostError::kNone);
  ASSERT_EQ(open_operation(other.get(), kReadWrite), HostError::kNone);
  ASSERT_EQ(open_operation(t.get(), kReadWrite), HostError::kNone);
  add(t.state(), "kept");
  pagefile::PageFile& file = t.state().file();
  // This update is deliberately left without end_update, so record 999 is an unfinished change
  // when the table is closed.
  pagefile::begin_update(file);
  tree::RecordTree(file).insert(data_key(t.state().number(), 999, kLength).release());
  // Set by hand to stand for a corruption caught during an earlier call; the close has to take
  // note of it.
  t->pending_corruption = 1477;
  EXPECT_EQ(close_table(t.get()), HostError::kNone);
  // The other table shares the page file and is its last user here, so this close is the later
  // chance for the unfinished change to slip into the file.
  EXPECT_EQ(close_table(other.get()), HostError::kNone);
  t->pending_corruption = 0;
  ASSERT_EQ(open_operation(t.get(), kReadWrite), HostError::kNone);
  // The one record is "kept", whose update was ended; 999 must not appear.
  EXPECT_EQ(record_numbers(t.state()).size(), 1u);
}

TEST_F(Lifecycle, DeletingATableLeavesItsNeighboursAlone) {
  TestTable a(name("A"), kLength), b(name("B"), kLength), c(name("C"), kLength);
  // Created and filled in turn, the tables get numbers 1, 3 and 5 with records 2, 4 and 6. B's
  // records therefore lie between those of A and C, and a deletion that runs too far on either
  // side would show.
  for (TestTable* t : {&a, &b, &c}) {
    ASSERT_EQ(create_table(t->get()), HostError::kNone);
    ASSERT_EQ(open_operation(t->get(), kReadWrite), HostError::kNone);
    add(t->state(), "x");
  }
  pagefile::PageFile& file = b.state().file();
  pagefile::begin_update(file);
  delete_table_records(file, b.state().number());
  pagefile::end_update(file);
  EXPECT_EQ(record_numbers(a.state()).size(), 1u);
  EXPECT_EQ(entry_targets(c.state()).size(), 1u);
  EXPECT_EQ(count_add(c.state(), kTableIndex, 0), 1u);
  EXPECT_TRUE(record_numbers(b.state()).empty());
  EXPECT_EQ(count_add(b.state(), kTableIndex, 0), 0u);
  // The records and the count are gone, but the table is still found by name: delete_table_records
  // does not take the definition.
  EXPECT_NE(find_table(file, "B"), nullptr);
  pagefile::end_access(file);
}

// The collation record keeps the table's collation and OEM option from its
// creation on; a copy carries it along.
TEST_F(Lifecycle, CollationRecordTravelsWithTheTable) {
  std::uint8_t installed[kCollationTableSize];
  std::memcpy(installed, host::western_collation().data(), kCollationTableSize);
  Hst$AccessColSeqInfo(installed, 1);
  TestTable t(name("T"), kLength);
  // Set before create_table, since the option is recorded at creation.
  t->option_bits = kOptionOem;
  ASSERT_EQ(create_table(t.get()), HostError::kNone);
  // Another collation is installed before the tables are opened again, so a match with installed
  // below can come only from what the file keeps.
  Hst$AccessColSeqInfo(const_cast<std::uint8_t*>(host::binary_collation().data()), 1);

  ASSERT_EQ(copy_table(t.get(), name("C").c_str()), HostError::kNone);
  for (const char* table : {"T", "C"}) {
    TestTable reopened(name(table), kLength);
    ASSERT_EQ(open_operation(reopened.get(), kReadWrite), HostError::kNone) << table;
    // The reopened descriptor does not set kOptionOem itself, so the answer comes from the file.
    EXPECT_TRUE(reopened.state().stores_oem()) << table;
    EXPECT_EQ(std::memcmp(reopened.state().collation(), installed, kCollationTableSize), 0)
        << table;
  }
}

// Another process creating a table in a file this one has open: the next
// walk here sees it.
TEST_F(Lifecycle, TablesMadeByAnotherProcessAreSeen) {
  TestTable a(name("A"), kLength);
  ASSERT_EQ(create_table(a.get()), HostError::kNone);
  ASSERT_EQ(open_operation(a.get(), kReadWrite), HostError::kNone);
  // The parent waits for the child before it goes on, so the two do not write at the same time.
  // The child reports through its exit status, because a failed check inside it would not reach
  // the parent's results.
  pid_t child = fork();
  if (child == 0) {
    int status = 0;
    {
      // Spelt differently, so the child opens the file afresh instead of
      // using the parent's inherited open file.
      TestTable b(folder_.path() + "//db\\!B", kLength);
      status = create_table(b.get()) == HostError::kNone && open_operation(b.get(), kReadWrite) == HostError::kNone ? 0 : 1;
      if (status == 0) add(b.state(), "child");
    }
    // _exit runs no destructors and no exit handlers, so the child does not tear down its copies
    // of a and folder_. b sits in an inner block so that it is destroyed before this.
    _exit(status);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::vector<std::string> names;
  // The file was open here before B existed, so finding B means the walk does not rest on what
  // this process had read earlier.
  for (auto n = next_table_name(a.state().file(), std::nullopt); n; n = next_table_name(a.state().file(), n)) {
    names.push_back(*n);
  }
  pagefile::end_access(a.state().file());
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B"}));
  TestTable b(name("B"), kLength);
  ASSERT_EQ(open_operation(b.get(), kReadWrite), HostError::kNone);
  EXPECT_EQ(count_add(b.state(), kTableIndex, 0), 1u);
  EXPECT_EQ(add(a.state(), "parent"), 4u);  // the child took 2 and 3
}

}  // namespace
}  // namespace vlr::tables
