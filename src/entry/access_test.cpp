// Record access through the entry: orders and steps, direct reads, writes
// with their keys, holds and watches between processes, and deferred commits.
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "entry/driver.h"
#include "entry/records_testing.h"
#include "pagefile/fileheader.h"
#include "pagefile/pagefile.h"
#include "pagefile/regions.h"
#include "pagefile/sharing.h"
#include "platform/falsewarnings.h"
#include "platform/fault.h"
#include "program/declare.h"
#include "tables/datarecords.h"
#include "tables/opentable.h"
#include "tables/tablecheck.h"
#include "tree/filecheck.h"
#include "tree/recordtree.h"

using host::Op;

namespace vlr::entry {
namespace {

using program::ascending;
using program::DeclaredFile;
using program::FileDeclaration;

using testing::Child;
using testing::kById;
using testing::kByName;
using testing::kShared;

class Access : public testing::RecordsTest {
 protected:
  // ID and one BLOB.
  FileDeclaration blobs() const {
    FileDeclaration d(folder_.string() + "/blobs\\!B");
    d.option_bits(kOptionCreate);
    d.field({.label = "ID"});
    d.memo({.name = "DATA", .size = 0, .flags = kMemoBlob | kMemoBinary});
    return d;
  }
};

TEST_F(Access, OrdersAndTheEndsOfThem) {
  auto f = five();
  f->run(Op::kSetFile);
  EXPECT_EQ(walk(*f, Op::kNext), (std::vector<std::int32_t>{30, 10, 50, 20, 40}));
  // Past the end the position stays: previous gives the last record again.
  EXPECT_EQ(f->run(Op::kNext).error, 33);
  ASSERT_EQ(f->run(Op::kPrevious).error, 0);
  EXPECT_EQ(id(*f), 40);
  f->run_on_key(Op::kSetKey, kById);
  EXPECT_EQ(walk(*f, Op::kNext), (std::vector<std::int32_t>{10, 20, 30, 40, 50}));
  // From past the end, previous starts at the last record again.
  EXPECT_EQ(walk(*f, Op::kPrevious), (std::vector<std::int32_t>{50, 40, 30, 20, 10}));
  EXPECT_EQ(walk(*f, Op::kNext), (std::vector<std::int32_t>{10, 20, 30, 40, 50}));
  EXPECT_EQ(f->run(Op::kAtStart).value, 0);
  EXPECT_EQ(f->run(Op::kAtEnd).value, 1);
}

TEST_F(Access, EqualValuesComeInRecordNumberOrder) {
  auto f = five();
  f->run_on_key(Op::kSetKey, kByName);
  EXPECT_EQ(walk(*f, Op::kNext), (std::vector<std::int32_t>{10, 20, 50, 30, 40}));
  f->run_on_key(Op::kSetKey, kByName);
  EXPECT_EQ(walk(*f, Op::kPrevious), (std::vector<std::int32_t>{40, 30, 50, 20, 10}));
  EXPECT_EQ(f->run_on_key(Op::kRecordsInKey, kByName).value, 5);
}

TEST_F(Access, StartingPoints) {
  auto f = five();
  struct Case {
    const char* what;
    std::function<void()> set;
    Op op;
    std::int32_t expected;
  };
  const std::vector<Case> cases = {
      {"set_file_at beyond the last", [&] { f->run(Op::kSetFileAt, {}, {1000}); }, Op::kNext, 40},
      {"set_file_at a record", [&] { f->run(Op::kSetFileAt, {}, {number(*f)}); }, Op::kNext, 40},
      {"value between two entries, previous", [&] { fill(*f, 25, ""); f->run_on_key(Op::kSetKeyAtValue, kById); },
       Op::kPrevious, 20},
      {"value between two entries, next", [&] { fill(*f, 25, ""); f->run_on_key(Op::kSetKeyAtValue, kById); },
       Op::kNext, 30},
      {"equal value with duplicates, previous", [&] { fill(*f, 0, "alice"); f->run_on_key(Op::kSetKeyAtValue, kByName); },
       Op::kPrevious, 20},
      {"exact value, next", [&] { fill(*f, 30, ""); f->run_on_key(Op::kSetKeyAtValue, kById); }, Op::kNext, 30},
  };
  for (const Case& c : cases) {
    c.set();
    ASSERT_EQ(f->run(c.op).error, 0) << c.what;
    EXPECT_EQ(id(*f), c.expected) << c.what;
  }
  // From a key value into record-number order: alice, then the record after her.
  fill(*f, 0, "alice");
  f->run_on_key(Op::kSetFileByKey, kByName);
  EXPECT_EQ(walk(*f, Op::kNext), (std::vector<std::int32_t>{10, 50, 20, 40}));
  // From a record number into key order: carol, then the next name.
  fill(*f, 30, "");
  ASSERT_EQ(f->run_on_key(Op::kGetByKey, kById).error, 0);
  f->run_on_key(Op::kSetKeyAtNumber, kByName, {}, {number(*f)});
  EXPECT_EQ(walk(*f, Op::kNext), (std::vector<std::int32_t>{30, 40}));
  // An exact entry: alice with the second alice's record number.
  fill(*f, 20, "alice");
  ASSERT_EQ(f->run_on_key(Op::kGetByKey, kById).error, 0);
  std::intptr_t second_alice = number(*f);
  fill(*f, 0, "alice");
  f->run_on_key(Op::kSetKeyAtEntry, kByName, {}, {second_alice});
  ASSERT_EQ(f->run(Op::kNext).error, 0);
  EXPECT_EQ(id(*f), 20);
}

TEST_F(Access, DirectReadsAndPositions) {
  auto f = five();
  fill(*f, 50, "");
  ASSERT_EQ(f->run_on_key(Op::kGetByKey, kById).error, 0);
  EXPECT_EQ(name(*f), "bob");
  fill(*f, 0, "alice");
  ASSERT_EQ(f->run_on_key(Op::kGetByKey, kByName).error, 0);
  EXPECT_EQ(id(*f), 10);  // the first of equal values
  fill(*f, 0, "zed");
  EXPECT_EQ(f->run_on_key(Op::kGetByKey, kByName).error, 35);
  EXPECT_EQ(number(*f), 0);

  fill(*f, 30, "");
  ASSERT_EQ(f->run_on_key(Op::kGetByKey, kById).error, 0);
  const std::intptr_t carol = number(*f);
  program::Result position = f->run(Op::kPosition);
  ASSERT_TRUE(position.text.has_value());
  ASSERT_EQ(position.text->size(), 4u);
  program::Result in_key = f->run_on_key(Op::kPositionInKey, kByName);
  ASSERT_EQ(in_key.text->size(), 24u);
  ASSERT_EQ(f->run(Op::kGetByNumber, {}, {carol + 1000}).error, 35);
  ASSERT_EQ(f->run(Op::kGetFileAtPosition, {*position.text}).error, 0);
  EXPECT_EQ(id(*f), 30);
  // Back in name order at carol: the next is dave.
  f->run_on_key(Op::kResetKeyToPosition, kByName, {*in_key.text});
  ASSERT_EQ(f->run(Op::kNext).error, 0);
  EXPECT_EQ(id(*f), 30);
  ASSERT_EQ(f->run(Op::kNext).error, 0);
  EXPECT_EQ(id(*f), 40);
}

// An add that collides in the second of three unique keys leaves no entry
// behind in the first and writes none in the third.
TEST_F(Access, ACollisionInTheMiddleKeyIsUndone) {
  FileDeclaration d(folder_.string() + "/three\\!T");
  d.option_bits(kOptionCreate);
  d.field({.label = "A"});
  d.field({.label = "B"});
  d.field({.label = "C"});
  d.key({.name = "BY_A", .components = {ascending(1)}});
  d.key({.name = "BY_B", .components = {ascending(2)}});
  d.key({.name = "BY_C", .components = {ascending(3)}});
  DeclaredFile f(d);
  ASSERT_EQ(f.run(Op::kCreate).error, 0);
  ASSERT_EQ(f.run(Op::kOpen, {}, {kShared}).error, 0);
  auto put_values = [&](std::int32_t a, std::int32_t b, std::int32_t c) {
    std::memcpy(f.record(), &a, 4);
    std::memcpy(f.record() + 4, &b, 4);
    std::memcpy(f.record() + 8, &c, 4);
  };
  // An add answers the new record's number.
  put_values(1, 1, 1);
  const program::Result first = f.run(Op::kAdd);
  ASSERT_EQ(first.error, 0);
  EXPECT_EQ(first.value, f.run(Op::kRecordNumber).value);
  EXPECT_GT(first.value, 0);
  put_values(2, 2, 2);
  const program::Result second = f.run(Op::kAdd);
  ASSERT_EQ(second.error, 0);
  EXPECT_EQ(second.value, f.run(Op::kRecordNumber).value);
  EXPECT_GT(second.value, first.value);

  put_values(3, 2, 3);
  EXPECT_EQ(f.run(Op::kAdd).error, 40);
  EXPECT_EQ(f.run(Op::kRecords).value, 2);
  for (int key = 0; key < 3; ++key) EXPECT_EQ(f.run_on_key(Op::kRecordsInKey, key).value, 2) << key;
  put_values(3, 0, 0);
  EXPECT_EQ(f.run_on_key(Op::kGetByKey, 0).error, 35);
  put_values(0, 0, 3);
  EXPECT_EQ(f.run_on_key(Op::kGetByKey, 2).error, 35);
  // The refused values are free for the next add.
  put_values(3, 3, 3);
  EXPECT_EQ(f.run(Op::kAdd).error, 0);
}

TEST_F(Access, WritesKeepTheKeys) {
  auto f = five();
  EXPECT_EQ(f->run(Op::kRecords).value, 5);
  EXPECT_EQ(add(*f, 30, "someone"), 40);  // duplicate ID
  EXPECT_EQ(f->run(Op::kRecords).value, 5);
  EXPECT_EQ(f->run_on_key(Op::kRecordsInKey, kByName).value, 5);

  fill(*f, 20, "");
  ASSERT_EQ(f->run_on_key(Op::kGetByKey, kById).error, 0);
  fill(*f, 20, "zoe");
  ASSERT_EQ(f->run(Op::kPut).error, 0);
  fill(*f, 0, "zoe");
  ASSERT_EQ(f->run_on_key(Op::kGetByKey, kByName).error, 0);
  EXPECT_EQ(id(*f), 20);
  fill(*f, 10, "zoe");  // onto alice's ID
  EXPECT_EQ(f->run(Op::kPut).error, 40);
  fill(*f, 0, "zoe");
  ASSERT_EQ(f->run_on_key(Op::kGetByKey, kByName).error, 0);
  EXPECT_EQ(id(*f), 20);
  fill(*f, 10, "");
  EXPECT_EQ(f->run_on_key(Op::kDuplicateInKey, kById).value, 1);
  fill(*f, 11, "");
  EXPECT_EQ(f->run_on_key(Op::kDuplicateInKey, kById).value, 0);

  // Delete then next carries on after the deleted record in the order.
  f->run_on_key(Op::kSetKey, kById);
  ASSERT_EQ(f->run(Op::kNext).error, 0);
  ASSERT_EQ(f->run(Op::kNext).error, 0);
  ASSERT_EQ(id(*f), 20);
  ASSERT_EQ(f->run(Op::kDelete).error, 0);
  EXPECT_EQ(f->run(Op::kDelete).error, 33);
  ASSERT_EQ(f->run(Op::kNext).error, 0);
  EXPECT_EQ(id(*f), 30);
  EXPECT_EQ(f->run(Op::kRecords).value, 4);
  EXPECT_EQ(f->run_on_key(Op::kRecordsInKey, kById).value, 4);
  EXPECT_EQ(f->run_on_key(Op::kRecordsInKey, kByName).value, 4);
  f->run_on_key(Op::kSetKey, kByName);
  EXPECT_EQ(walk(*f, Op::kNext), (std::vector<std::int32_t>{10, 50, 30, 40}));
}

TEST_F(Access, MemosGoWithTheirRecords) {
  auto f = open();
  fill(*f, 1, "one");
  HostMemoBlock* memo = f->memo(0);
  std::memset(memo->buffer, ' ', 40);
  std::memcpy(memo->buffer, "a note", 6);
  ASSERT_EQ(f->run(Op::kAdd).error, 0);
  std::memset(memo->buffer, 'x', 40);
  f->run(Op::kSetFile);
  ASSERT_EQ(f->run(Op::kNext).error, 0);
  EXPECT_EQ(std::string(memo->buffer, 6), "a note");
  EXPECT_EQ(memo->buffer[6], ' ');
}

TEST_F(Access, BlobSlicesAndClear) {
  DeclaredFile f(blobs());
  ASSERT_EQ(f.run(Op::kCreate).error, 0);
  ASSERT_EQ(f.run(Op::kOpen, {}, {kShared}).error, 0);
  ASSERT_EQ(f.run(Op::kBlobPutSlice, {"world"}, {1, 6, 10}).error, 0);
  ASSERT_EQ(f.run(Op::kBlobPutSlice, {"hello"}, {1, 0, 4}).error, 0);
  EXPECT_EQ(f.run(Op::kBlobSize, {}, {1}).value, 11);
  EXPECT_EQ(f.run(Op::kBlobGetSlice, {}, {1, 0, 10}).text, std::string("hello\0world", 11));
  EXPECT_EQ(f.run(Op::kBlobGetSlice, {}, {1, 8, 100}).text, "rld");
  EXPECT_EQ(f.run(Op::kBlobGetSlice, {}, {1, 11, 20}).text, "");
  EXPECT_EQ(f.run(Op::kBlobGetSlice, {}, {1, 5, 4}).text, "");
  ASSERT_EQ(f.run(Op::kAdd).error, 0);
  ASSERT_EQ(f.run(Op::kClear, {}, {0}).error, 0);
  EXPECT_EQ(f.run(Op::kBlobSize, {}, {1}).value, 0);
  f.run(Op::kSetFile);
  ASSERT_EQ(f.run(Op::kNext).error, 0);
  EXPECT_EQ(f.run(Op::kBlobGetSlice, {}, {1, 0, 4}).text, "hello");
  EXPECT_EQ(f.run(Op::kBlobSize, {}, {2}).error, 80);
}

// A BLOB's pieces are numbered with two bytes: 65,536 pieces of 256 bytes
// is the most a BLOB can be stored as. Each way of making one larger is
// refused up front as memory the driver cannot give (8), leaving the BLOB as
// it was, the table open and the file taking updates; the largest that fits
// goes in and reads back.
TEST_F(Access, ABlobBeyondWhatItsPiecesCanNumberIsRefusedUpFront) {
  constexpr std::intptr_t kLargest = 65536 * 256;
  DeclaredFile f(blobs());
  ASSERT_EQ(f.run(Op::kCreate).error, 0);
  ASSERT_EQ(f.run(Op::kOpen, {}, {kShared}).error, 0);
  ASSERT_EQ(f.run(Op::kBlobPutSlice, {"head"}, {1, 0, 3}).error, 0);

  platform::HGLOBAL too_big = platform::GlobalAlloc(platform::GMEM_MOVEABLE, kLargest + 1);
  ASSERT_NE(too_big, nullptr);
  const std::string handle = std::to_string(reinterpret_cast<std::uintptr_t>(too_big));
  EXPECT_EQ(f.run(Op::kBlobSetProperty, {std::to_string(kLargest + 1), "31929"}, {1}).error, 8);
  EXPECT_EQ(f.run(Op::kBlobSetProperty, {handle, "31894"}, {1}).error, 8);
  EXPECT_EQ(f.run(Op::kBlobPutSlice, {"x"}, {1, kLargest, kLargest}).error, 8);
  if constexpr (sizeof(std::intptr_t) > 4) {
    // A slice whose end lies beyond four gigabytes must not wrap to a short block.
    const auto beyond = static_cast<std::intptr_t>(std::int64_t{1} << 32);
    EXPECT_EQ(f.run(Op::kBlobPutSlice, {"x"}, {1, beyond, beyond}).error, 8);
  }
  platform::GlobalFree(too_big);
  EXPECT_EQ(f.run(Op::kBlobSize, {}, {1}).value, 4);
  EXPECT_EQ(f.run(Op::kBlobGetSlice, {}, {1, 0, 3}).text, "head");

  ASSERT_EQ(f.run(Op::kBlobPutSlice, {"tail"}, {1, kLargest - 4, kLargest - 1}).error, 0);
  ASSERT_EQ(f.run(Op::kAdd).error, 0);
  ASSERT_EQ(f.run(Op::kClear, {}, {0}).error, 0);
  ASSERT_EQ(f.run(Op::kBlobPutSlice, {"small"}, {1, 0, 4}).error, 0);
  ASSERT_EQ(f.run(Op::kAdd).error, 0);
  f.run(Op::kSetFile);
  ASSERT_EQ(f.run(Op::kNext).error, 0);
  EXPECT_EQ(f.run(Op::kBlobSize, {}, {1}).value, kLargest);
  EXPECT_EQ(f.run(Op::kBlobGetSlice, {}, {1, kLargest - 4, kLargest}).text, "tail");
  ASSERT_EQ(f.run(Op::kNext).error, 0);
  EXPECT_EQ(f.run(Op::kBlobGetSlice, {}, {1, 0, 9}).text, "small");
}

// Emptying a table drops its collation record and renaming takes it out;
// the table then uses the host's current collation, so a unique text key
// still tells different names apart and orders them.
TEST_F(Access, ATableWithoutACollationRecordTakesTheHostsCollation) {
  auto names = [&](const std::string& table) {
    FileDeclaration d(folder_.string() + "/names\\!" + table);
    d.option_bits(kOptionCreate);
    d.field({.label = "ID"});
    d.field({.label = "NAME", .type = host::type::kString, .element_size = 20});
    d.key({.name = "BY_NAME", .components = {ascending(2)}});
    return d;
  };
  auto by_name = [](DeclaredFile& f) {
    f.run_on_key(Op::kSetKey, 0);
    return walk(f, Op::kNext);
  };
  DeclaredFile f(names("N"));
  ASSERT_EQ(f.run(Op::kCreate).error, 0);
  ASSERT_EQ(f.run(Op::kOpen, {}, {kShared}).error, 0);
  ASSERT_EQ(add(f, 1, "bob"), 0);
  ASSERT_EQ(f.run(Op::kEmpty).error, 0);
  ASSERT_EQ(f.run(Op::kClose).error, 0);
  ASSERT_EQ(f.run(Op::kOpen, {}, {kShared}).error, 0);
  EXPECT_EQ(add(f, 2, "carol"), 0);
  EXPECT_EQ(add(f, 3, "alice"), 0);
  EXPECT_EQ(add(f, 4, "alice"), 40);
  EXPECT_EQ(by_name(f), (std::vector<std::int32_t>{3, 2}));

  ASSERT_EQ(f.run(Op::kRename, {folder_.string() + "/names\\!M"}).error, 0);
  DeclaredFile renamed(names("M"));
  ASSERT_EQ(renamed.run(Op::kOpen, {}, {kShared}).error, 0);
  EXPECT_EQ(add(renamed, 5, "dave"), 0);
  EXPECT_EQ(add(renamed, 6, "bob"), 0);
  EXPECT_EQ(by_name(renamed), (std::vector<std::int32_t>{3, 6, 2, 5}));
  ASSERT_EQ(renamed.run(Op::kClose).error, 0);

  // The table check reads the keys with the collation the open gave them.
  pagefile::PageFile file;
  ASSERT_EQ(tree::open_for_check(file, (folder_ / "names.VLR").c_str(), nullptr), 0);
  const tables::TablesCheck check = tables::check_tables(file);
  for (const tables::TableProblem& problem : check.problems) ADD_FAILURE() << describe(problem);
  EXPECT_TRUE(check.ok());
  static_cast<void>(pagefile::end_access(file));
  static_cast<void>(pagefile::close_page_file(file));
}

TEST_F(Access, TransactionGroups) {
  auto f = five();
  ASSERT_EQ(f->run(Op::kLogoutAdd).error, 0);
  ASSERT_EQ(add(*f, 60, "frank"), 0);
  ASSERT_EQ(add(*f, 70, "gina"), 0);
  ASSERT_EQ(f->run(Op::kRollback).error, 0);
  EXPECT_EQ(f->run(Op::kRecords).value, 5);
  ASSERT_EQ(f->run(Op::kLogoutAdd).error, 0);
  ASSERT_EQ(add(*f, 60, "frank"), 0);
  ASSERT_EQ(f->run(Op::kCommit).error, 0);
  f.reset();
  auto again = open();
  EXPECT_EQ(again->run(Op::kRecords).value, 6);
  fill(*again, 60, "");
  EXPECT_EQ(again->run_on_key(Op::kGetByKey, kById).error, 0);
}

// A table closed inside a group leaves its file in the group: the group's
// commit from another file commits both, and the file is closed after.
TEST_F(Access, ATableClosedInsideAGroupIsCommittedWithIt) {
  // The host closes the table, or drops its driver state altogether.
  struct Way {
    Op ends;
    std::string a_name, b_name;
  };
  for (const Way& way : {Way{Op::kClose, "a_closed", "b_closed"},
                         Way{Op::kDetach, "a_detached", "b_detached"}}) {
    const Op ends = way.ends;
    const std::string& a_name = way.a_name;
    const std::string& b_name = way.b_name;
    auto a = std::make_unique<DeclaredFile>(people_in(a_name));
    auto b = std::make_unique<DeclaredFile>(people_in(b_name));
    for (DeclaredFile* f : {a.get(), b.get()}) {
      ASSERT_EQ(f->run(Op::kCreate).error, 0);
      ASSERT_EQ(f->run(Op::kOpen, {}, {kShared}).error, 0);
    }
    ASSERT_EQ(a->run(Op::kLogoutAdd).error, 0);
    ASSERT_EQ(add(*a, 1, "in a"), 0);
    ASSERT_EQ(b->run(Op::kLogoutAdd).error, 0);
    ASSERT_EQ(add(*b, 2, "in b"), 0);
    EXPECT_EQ(a->run(ends).error, 0);
    EXPECT_EQ(b->run(Op::kCommit).error, 0);
    EXPECT_EQ(b->run(Op::kClose).error, 0);
    a.reset();
    b.reset();
    for (const std::string& file : {a_name, b_name}) {
      DeclaredFile again(people_in(file));
      ASSERT_EQ(again.run(Op::kOpen, {}, {kShared}).error, 0);
      EXPECT_EQ(again.run(Op::kRecords).value, 1) << file;
    }
  }
  // A group that ends in a rollback lets the closed file go as well.
  auto c = std::make_unique<DeclaredFile>(people_in("a_closed"));
  ASSERT_EQ(c->run(Op::kOpen, {}, {kShared}).error, 0);
  ASSERT_EQ(c->run(Op::kLogoutAdd).error, 0);
  ASSERT_EQ(add(*c, 3, "gone"), 0);
  EXPECT_EQ(c->run(Op::kClose).error, 0);
  ASSERT_EQ(c->run(Op::kOpen, {}, {kShared}).error, 0);
  ASSERT_EQ(c->run(Op::kRollback).error, 0);
  EXPECT_EQ(c->run(Op::kRecords).value, 1);
}

// Unloading the library ends a group: nothing of it is committed and
// nothing of it is left for the next load, the TCF named for it included.
TEST_F(Access, TheLibrarysEndLetsTheGroupGo) {
  auto f = five();
  const std::string tcf = "TCF=" + (folder_ / "x.tcf").string();
  ASSERT_EQ(f->run(Op::kSend, {tcf.c_str()}).error, 0);
  ASSERT_EQ(f->run(Op::kLogoutAdd).error, 0);
  ASSERT_EQ(add(*f, 60, "frank"), 0);
  vlr_library_end();
  vlr_library_start();
  EXPECT_EQ(f->run(Op::kSend, {"TCF"}).text, "");
  EXPECT_EQ(f->run(Op::kRecords).value, 5);
  ASSERT_EQ(add(*f, 70, "gina"), 0);  // committed at once, as outside a group
  f.reset();
  EXPECT_EQ(open()->run(Op::kRecords).value, 6);
}

// A create cut short anywhere (the process ended at a write, or at a flush
// with what it had not flushed torn) leaves a file that opens: as the empty
// data file it was before the create, whose table is then created again, or
// with the table made.
TEST_F(Access, ACreateCutShortLeavesAFileThatOpens) {
  const std::filesystem::path path = folder_ / "people.VLR";
  struct Way {
    bool at_flush;
    platform::fault::PowerLoss power_loss;
  };
  for (const Way way : {Way{false, platform::fault::PowerLoss::kNone},
                        Way{true, platform::fault::PowerLoss::kTear}}) {
    bool ran_through = false;
    for (int n = 1; n < 100 && !ran_through; ++n) {
      SCOPED_TRACE(std::to_string(n) + (way.at_flush ? " at a flush" : " at a write"));
      std::filesystem::remove(path);
      const pid_t child = fork();
      if (child == 0) {
        platform::fault::Plan plan;
        (way.at_flush ? plan.crash_at_flush : plan.crash_at_write) = n;
        plan.power_loss = way.power_loss;
        plan.seed = static_cast<std::uint32_t>(n);
        platform::fault::set_plan(plan);
        DeclaredFile f(people());
        _exit(f.run(Op::kCreate).error == 0 ? 0 : 1);
      }
      int status = 0;
      waitpid(child, &status, 0);
      ASSERT_TRUE(WIFEXITED(status));
      ran_through = WEXITSTATUS(status) == 0;
      if (!ran_through) {
        ASSERT_EQ(WEXITSTATUS(status), platform::fault::kCrashExitCode);
      }
      DeclaredFile f(people());
      const int opened = f.run(Op::kOpen, {}, {kShared}).error;
      if (opened == 2) {
        ASSERT_FALSE(ran_through);
        ASSERT_EQ(f.run(Op::kCreate).error, 0);
        ASSERT_EQ(f.run(Op::kOpen, {}, {kShared}).error, 0);
      } else {
        ASSERT_EQ(opened, 0);
      }
      ASSERT_EQ(add(f, 1, "after"), 0);
      EXPECT_EQ(f.run(Op::kRecords).value, 1);
    }
    EXPECT_TRUE(ran_through);
  }
}

// The default TCF lies in the data files' folder, which others may write:
// a commit uses only a regular file of the user's own there, never one that
// a symbolic link in its place names. Refused, the group commits nothing.
TEST_F(Access, AGroupCommitsOnlyThroughATcfOfTheUsersOwn) {
  const std::filesystem::path tcf = folder_ / "vellanor.tcf";
  const std::filesystem::path target = folder_ / "target";
  const auto commit_both = [&] {
    std::vector<std::unique_ptr<DeclaredFile>> files;
    for (const char* name : {"a", "b"}) {
      files.push_back(std::make_unique<DeclaredFile>(people_in(name)));
      DeclaredFile& f = *files.back();
      if (!std::filesystem::exists(folder_ / (std::string(name) + ".VLR"))) {
        EXPECT_EQ(f.run(Op::kCreate).error, 0);
      }
      EXPECT_EQ(f.run(Op::kOpen, {}, {kShared}).error, 0);
      EXPECT_EQ(f.run(Op::kLogoutAdd).error, 0);
      EXPECT_EQ(add(f, static_cast<std::int32_t>(f.run(Op::kRecords).value) + 1, name), 0);
    }
    const int error = files.back()->run(Op::kCommit).error;
    for (const auto& f : files) EXPECT_EQ(f->run(Op::kRecords).value, error == 0 ? 1 : 0);
    return error;
  };
  struct Case {
    const char* what;
    std::function<bool()> make;  // false: the case cannot be made here
  } cases[] = {
      {"a symbolic link to an empty file",
       [&] {
         std::ofstream{target};
         std::filesystem::create_symlink(target, tcf);
         return true;
       }},
      {"a symbolic link to nothing", [&] {
         std::filesystem::create_symlink(target, tcf);
         return true;
       }},
      {"a FIFO", [&] { return ::mkfifo(tcf.c_str(), 0600) == 0; }},
      {"a file of another user", [&] {
         std::ofstream{tcf};
         return ::chown(tcf.c_str(), 4321, 4321) == 0;
       }},
      // Its damage unwinds through the commit, which must still end the
      // group: the next commit runs with the members it is given.
      {"a damaged one", [&] {
         {
           DeclaredFile other(people_in("other"));
           EXPECT_EQ(other.run(Op::kCreate).error, 0);
         }
         std::filesystem::rename(folder_ / "other.VLR", tcf);
         std::fstream damage(tcf, std::ios::in | std::ios::out | std::ios::binary);
         damage.seekp(pagefile::kFileHeaderSize + 4);
         damage.put('\x7F');
         return true;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    if (!c.make()) continue;
    EXPECT_NE(commit_both(), 0);
    EXPECT_FALSE(std::filesystem::exists(target) && std::filesystem::file_size(target) != 0);
  }
  // The user's own TCF serves.
  std::filesystem::remove_all(folder_);
  std::filesystem::create_directories(folder_);
  EXPECT_EQ(commit_both(), 0);
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(tcf)));
}

// A file cut short by another process while a table is open in it has lost
// pages: the next commit finds it shorter than its header says, and writes
// nothing on it (it would leave zeros where the pages were).
TEST_F(Access, AFileCutShortUnderAWriterTakesNoCommit) {
  auto f = open();
  for (std::int32_t id = 1; id <= 40; ++id) ASSERT_EQ(add(*f, id, "someone"), 0);
  const std::filesystem::path path = folder_ / "people.VLR";
  // Half of what the header says the file holds goes (the journal's room
  // beyond that end may hold nothing live).
  pagefile::FileHeader header;
  std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(header.bytes()), pagefile::kFileHeaderSize);
  const std::uintmax_t cut = pagefile::logical_end(header) / 2;
  ASSERT_GT(cut, pagefile::kFileHeaderSize);
  const pid_t child = fork();
  if (child == 0) _exit(::truncate(path.c_str(), static_cast<off_t>(cut)) == 0 ? 0 : 1);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(add(*f, 41, "after the cut"), 90);
  EXPECT_EQ(+f->table()->pending_corruption, 2406);
  EXPECT_EQ(std::filesystem::file_size(path), cut);
}

TEST_F(Access, AppendLeavesTheKeysToABuild) {
  auto f = five();
  fill(*f, 10, "again");  // alice's ID: append does not look at the keys
  const program::Result appended = f->run(Op::kAppend);
  ASSERT_EQ(appended.error, 0);
  EXPECT_EQ(appended.value, f->run(Op::kRecordNumber).value);  // the new record's number
  EXPECT_GT(appended.value, 0);
  EXPECT_EQ(f->run(Op::kRecords).value, 6);
  EXPECT_EQ(f->run_on_key(Op::kRecordsInKey, kById).value, 5);
  f->run(Op::kSetFile);
  EXPECT_EQ(walk(*f, Op::kNext).size(), 6u);
}

TEST_F(Access, ADanglingEntryIsPassedOver) {
  auto f = five();
  // Take bob's data record away behind the keys' back.
  fill(*f, 50, "");
  ASSERT_EQ(f->run_on_key(Op::kGetByKey, kById).error, 0);
  const auto bob = static_cast<std::uint32_t>(number(*f));
  tables::Table& t = *tables::Table::of(f->table());
  pagefile::begin_update(t.file());
  tree::RecordTree(t.file()).delete_record(tables::find_data(t, bob, tables::Search::kExact));
  ASSERT_EQ(f->run(Op::kFlush).error, 0);
  f->run_on_key(Op::kSetKey, kByName);
  EXPECT_EQ(walk(*f, Op::kNext), (std::vector<std::int32_t>{10, 20, 30, 40}));
  f->run_on_key(Op::kSetKey, kById);
  EXPECT_EQ(walk(*f, Op::kPrevious), (std::vector<std::int32_t>{40, 30, 20, 10}));
}

TEST_F(Access, SkipMovesWithoutReading) {
  auto f = five();
  f->run_on_key(Op::kSetKey, kById);
  EXPECT_EQ(f->run(Op::kSkip, {}, {2}).error, 0);
  ASSERT_EQ(f->run(Op::kNext).error, 0);
  EXPECT_EQ(id(*f), 30);
  EXPECT_EQ(f->run(Op::kSkip, {}, {-1}).error, 0);
  ASSERT_EQ(f->run(Op::kNext).error, 0);
  EXPECT_EQ(id(*f), 30);
  EXPECT_EQ(f->run(Op::kSkip, {}, {-10}).error, 0);
  ASSERT_EQ(f->run(Op::kNext).error, 0);
  EXPECT_EQ(id(*f), 10);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// In a new file the table is number 1 and its records 2, 3, ...: bob is 4.
constexpr std::intptr_t kBob = 4;

TEST_F(Access, HoldsBetweenProcesses) {
  five();
  std::unique_ptr<DeclaredFile> mine;
  Child holder([&] {
    mine = open();
    mine->run(Op::kHold);
    return std::to_string(mine->run(Op::kGetByNumber, {}, {kBob}).error);
  });
  ASSERT_EQ(holder.run(), "0");
  auto f = open();
  // Reading without a hold is not kept waiting.
  ASSERT_EQ(f->run(Op::kGetByNumber, {}, {kBob}).error, 0);
  EXPECT_EQ(id(*f), 50);
  auto start = std::chrono::steady_clock::now();
  f->run(Op::kHoldFor, {}, {2});
  EXPECT_EQ(f->run(Op::kGetByNumber, {}, {kBob}).error, 43);
  const double waited = seconds_since(start);
  EXPECT_GT(waited, 2.0);
  EXPECT_LT(waited, 3.5);
  EXPECT_EQ(number(*f), 0);
  // Another record is free.
  f->run(Op::kHoldFor, {}, {2});
  EXPECT_EQ(f->run(Op::kGetByNumber, {}, {kBob + 1}).error, 0);
  EXPECT_EQ(f->run(Op::kRelease).error, 0);
}

TEST_F(Access, AHoldWithoutLimitWaitsForTheRelease) {
  five();
  std::unique_ptr<DeclaredFile> mine;
  Child holder([&] {
    mine = open();
    mine->run(Op::kHold);
    int error = mine->run(Op::kGetByNumber, {}, {kBob}).error;
    std::thread([m = mine.get()] {
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
      m->run(Op::kRelease);
    }).detach();
    return std::to_string(error);
  });
  ASSERT_EQ(holder.run(), "0");
  auto f = open();
  auto start = std::chrono::steady_clock::now();
  f->run(Op::kHold);
  EXPECT_EQ(f->run(Op::kGetByNumber, {}, {kBob}).error, 0);
  EXPECT_GT(seconds_since(start), 0.4);
  EXPECT_EQ(id(*f), 50);
}

TEST_F(Access, TheTableLockBetweenProcesses) {
  five();
  std::unique_ptr<DeclaredFile> mine;
  Child locker([&] {
    mine = open();
    return std::to_string(mine->run(Op::kLock).error);
  });
  ASSERT_EQ(locker.run(), "0");
  auto f = open();
  EXPECT_EQ(f->run(Op::kLockWait, {}, {0}).error, 32);  // one try, one pause
  locker.release();
  EXPECT_EQ(f->run(Op::kLock).error, 0);
  EXPECT_EQ(f->run(Op::kUnlock).error, 0);
}

TEST_F(Access, AWatchedRecordChangedElsewhereIsNotWritten) {
  five();
  std::unique_ptr<DeclaredFile> mine;
  Child writer([&] {
    mine = open();
    if (int e = mine->run(Op::kGetByNumber, {}, {kBob}).error; e != 0) return std::to_string(e);
    fill(*mine, 50, "robert");
    return std::to_string(mine->run(Op::kPut).error);
  });
  auto f = open();
  f->run(Op::kWatch);
  ASSERT_EQ(f->run(Op::kGetByNumber, {}, {kBob}).error, 0);
  ASSERT_EQ(id(*f), 50);
  ASSERT_EQ(writer.run(), "0");
  fill(*f, 50, "bobby");
  EXPECT_EQ(f->run(Op::kPut).error, 89);
  ASSERT_EQ(f->run(Op::kGetByNumber, {}, {kBob}).error, 0);
  EXPECT_EQ(name(*f), "robert");
  // Without a watch the rewrite goes through.
  fill(*f, 50, "bobby");
  EXPECT_EQ(f->run(Op::kPut).error, 0);
  ASSERT_EQ(f->run(Op::kGetByNumber, {}, {kBob}).error, 0);
  EXPECT_EQ(name(*f), "bobby");
}

// A process streaming reads through a shared file keeps its reader slot
// from one read to the next, but never for more than a few milliseconds:
// another process's commits, which wait until no reader holds a slot, go
// through beside it about as fast as with nobody reading, and the reader
// sees them. (A reader that never let go of its slot would hold every
// commit until it stopped scanning, ten seconds on.)
TEST_F(Access, AStreamOfReadsKeepsNoCommitOfAnotherProcessWaiting) {
  constexpr int kRecords = 300, kAlone = 20, kBeside = 40;
  {
    auto f = open();
    f->table()->state_word |= host::kStateStreaming;
    for (int i = 1; i <= kRecords; ++i) ASSERT_EQ(add(*f, i, "n"), 0);
    f->table()->state_word &= ~host::kStateStreaming;
    ASSERT_EQ(f->run(Op::kFlush).error, 0);
  }
  const std::filesystem::path stop = folder_ / "stop";
  std::unique_ptr<DeclaredFile> mine;
  Child reader([&] {
    mine = open();
    mine->table()->state_word |= host::kStateStreaming;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int first = -1, last = 0;
    while (!std::filesystem::exists(stop) && std::chrono::steady_clock::now() < end) {
      mine->run(Op::kSetFile);
      int seen = 0;
      while (mine->run(Op::kNext).error == 0) ++seen;
      if (first < 0) first = seen;
      last = seen;
    }
    mine->table()->state_word &= ~host::kStateStreaming;
    mine->run(Op::kFlush);
    return std::to_string(first) + " " + std::to_string(last);
  });
  auto f = open();
  auto slowest_add = [&](int from, int count) {
    double slowest = 0;
    for (int i = from; i < from + count; ++i) {
      const auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(add(*f, i, "w"), 0);
      slowest = std::max(slowest, seconds_since(start));
    }
    return slowest;
  };
  const double alone = slowest_add(1000, kAlone);
  std::string report;
  std::thread scan([&] { report = reader.run(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const double beside = slowest_add(2000, kBeside);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // one more pass sees them all
  { std::ofstream(stop.string()) << "stop"; }
  scan.join();
  // Commits take their flushes' time, which varies on a busy disk; a commit
  // held behind the reader would take seconds.
  EXPECT_LT(beside, alone + 0.5) << "alone " << alone << " s, beside a reader " << beside << " s";
  int first = 0, last = 0;
  ASSERT_EQ(std::sscanf(report.c_str(), "%d %d", &first, &last), 2) << report;
  EXPECT_LT(first, last);
  EXPECT_EQ(last, kRecords + kAlone + kBeside);
}

TEST_F(Access, StreamingDefersCommits) {
  auto f = open();
  host::OpenTable* t = f->table();
  t->state_word |= host::kStateStreaming;
  tables::AccessState& access = tables::Table::of(t)->access();
  pagefile::PageFile& file = tables::Table::of(t)->file();
  ASSERT_EQ(add(*f, 1, "first"), 0);
  const auto first = static_cast<std::intptr_t>(access.current);
  for (int i = 2; i <= 5000; ++i) ASSERT_EQ(f->run(Op::kGetByNumber, {}, {first}).error, 0);
  EXPECT_EQ(access.deferred, 5000u);
  EXPECT_GT(file.cache().changed_count(), 0u);
  ASSERT_EQ(add(*f, 7, "x"), 0);
  EXPECT_EQ(access.deferred, 0u);
  EXPECT_EQ(file.cache().changed_count(), 0u);
  ASSERT_EQ(add(*f, 8, "y"), 0);
  EXPECT_EQ(access.deferred, 1u);
  EXPECT_GT(file.cache().changed_count(), 0u);
  t->state_word &= ~host::kStateStreaming;
}

VLR_BEGIN_GCC_STRING_RESTRICT
// The changed pages a stream may gather are a setting; 40 is the old limit.
TEST_F(Access, StreamingCommitsAtTheChangedPagesItMayGather) {
  for (std::uint32_t limit : {40u, 90u}) {
    auto f = open(3000);
    host::OpenTable* t = f->table();
    t->state_word |= host::kStateStreaming;
    tables::AccessState& access = tables::Table::of(t)->access();
    pagefile::PageFile& file = tables::Table::of(t)->file();
    pagefile::CacheSettings settings = file.cache().settings();
    settings.stream_pages = limit;
    file.cache().set_settings(settings);
    int committed_at = 0;
    std::uint32_t before = 0;
    for (int i = 1; i < 2000 && committed_at == 0; ++i) {
      before = file.cache().changed_count();
      ASSERT_EQ(add(*f, i, "n" + std::to_string(i)), 0);
      if (access.deferred == 0) committed_at = i;
    }
    ASSERT_GT(committed_at, 1);
    EXPECT_LT(before, limit);
    EXPECT_GE(before + 3, limit);  // an add changes a few pages at most
    EXPECT_EQ(file.cache().changed_count(), 0u);
    t->state_word &= ~host::kStateStreaming;
    EXPECT_EQ(f->run(Op::kRecords).value, committed_at);
    ASSERT_EQ(f->run(Op::kClose).error, 0);
    f.reset();
    std::filesystem::remove(folder_ / "people.VLR");
  }
}
VLR_END_GCC_STRING_RESTRICT

}  // namespace
}  // namespace vlr::entry
