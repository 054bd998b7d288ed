// Rows of the dispatch through the entry, on real data files, and the
// operations every listed code and every refused code reach.
#include "entry/dispatch.h"

#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "entry/driver.h"
#include "entry/entry_handlers.h"
#include "entry/records_testing.h"
#include "entry/savedstate.h"
#include "host/bracket.h"
#include "host/errorstate.h"
#include "host/strings.h"
#include "pagefile/cache.h"
#include "pagefile/pagefile.h"
#include "program/statements.h"
#include "props/property_handlers.h"
#include "tables/access_handlers.h"
#include "tables/opentable.h"
#include "tables/table_handlers.h"

using host::Op;

namespace vlr::entry {
namespace {

using program::DeclaredFile;
using program::FileDeclaration;
using testing::kById;
using testing::kByName;
using testing::kShared;

// The dispatch table takes each list in turn: an operation two lists claimed
// would quietly go to the later one.
TEST(DispatchTable, EveryOperationHasOneHandler) {
  std::vector<int> claims(host::kOperationSlots, 0);
  for (std::span<const tables::HandlerEntry> list : handler_lists()) {
    for (const tables::HandlerEntry& entry : list) ++claims[static_cast<std::size_t>(host::code(entry.operation))];
  }
  for (std::size_t code = 0; code < claims.size(); ++code) EXPECT_LE(claims[code], 1) << "operation " << code;
  // One of each list, so that a list left out of the table shows here.
  for (host::Op op : {host::Op::kSetProperty, host::Op::kFileProperty, host::Op::kBlobSetProperty,
                      host::Op::kBlobProperty, host::Op::kSetKeyProperty, host::Op::kKeyProperty,
                      host::Op::kSaveState, host::Op::kRestoreState, host::Op::kFreeState, host::Op::kBuildAll,
                      host::Op::kContinueBuild, host::Op::kClose, host::Op::kNext, host::Op::kCreate}) {
    EXPECT_EQ(claims[static_cast<std::size_t>(host::code(op))], 1) << host::operation_name(op);
  }
}

// The file-order walk in PositionsGivenBack gives ids 30, 10, 50, 20, 40, so bob (50) is the third
// record added and has number 2 + 2 = 4.
class Dispatch : public testing::RecordsTest {
 protected:
  // Bob's record number: the table is 1, its records 2, 3, ... in adding order.
  static constexpr std::intptr_t kBob = 4;
};

// In name order: alice (10), alice (20), bob (50), carol (30), dave (40).
TEST_F(Dispatch, DuplicatesInAnyKey) {
  auto f = five();
  fill(*f, 30, "nobody");
  EXPECT_EQ(f->run(Op::kDuplicateAny).value, 1);  // BY_ID has 30; BY_NAME allows duplicates
  fill(*f, 31, "carol");
  EXPECT_EQ(f->run(Op::kDuplicateAny).value, 0);
  fill(*f, 30, "");
  ASSERT_EQ(f->run_on_key(Op::kGetByKey, kById).error, 0);
  EXPECT_EQ(f->run(Op::kDuplicateAny).value, 1);
  f->table()->state_word |= host::kStateOwnLength;  // the current record's own entries do not count
  EXPECT_EQ(f->run(Op::kDuplicateAny).value, 0);
  fill(*f, 10, "");
  EXPECT_EQ(f->run(Op::kDuplicateAny).value, 1);
}

TEST_F(Dispatch, KeyedFormsOfNumberedOperations) {
  auto f = five();
  ASSERT_EQ(f->run_on_key(Op::kGetByKeyNumber, kByName, {}, {kBob}).error, 0);
  EXPECT_EQ(name(*f), "bob");
  EXPECT_EQ(f->run_on_key(Op::kRecordNumberInKey, kByName).value, kBob);
  EXPECT_EQ(f->run(Op::kRecordNumber).value, kBob);
  // Changes the name in the buffer only; the put then writes it to the record with bob's number.
  fill(*f, 50, "bobby");
  ASSERT_EQ(f->run(Op::kPutByNumber, {}, {kBob}).error, 0);
  // Clears the buffer, so that "bobby" can only come from the record read back.
  fill(*f, 0, "");
  ASSERT_EQ(f->run(Op::kGetByNumber, {}, {kBob}).error, 0);
  EXPECT_EQ(name(*f), "bobby");
  // No record has number 104, and the read answers 35.
  EXPECT_EQ(f->run(Op::kGetByNumber, {}, {kBob + 100}).error, 35);
}

TEST_F(Dispatch, TheSecondOpenCode) {
  five().reset();
  DeclaredFile f(people());
  ASSERT_EQ(f.run(Op::kOpenAlternate, {}, {0x22}).error, 0);
  EXPECT_EQ(+f.table()->access_code, 0x22);
  EXPECT_EQ(f.table()->state_word & (host::kStateOpen | host::kStateSharing | host::kStateAccessGiven),
            host::kStateOpen | host::kStateSharing | host::kStateAccessGiven);
  EXPECT_EQ(f.run(Op::kRecords).value, 5);
}

TEST_F(Dispatch, FileLength) {
  auto f = five();
  ASSERT_EQ(f->run(Op::kFlush).error, 0);
  program::Result length = f->run(Op::kFileLength);
  EXPECT_EQ(length.error, 0);
  EXPECT_EQ(static_cast<std::uintmax_t>(length.value), std::filesystem::file_size(folder_ / "people.VLR"));
  f->table()->state_word |= host::kStateOwnLength;
  EXPECT_EQ(f->run(Op::kFileLength).value, 24);
  DeclaredFile closed(people());
  EXPECT_EQ(closed.run(Op::kFileLength).error, 37);
  closed.table()->state_word |= host::kStateOwnLength;
  program::Result own = closed.run(Op::kFileLength);
  EXPECT_EQ(own.error, 0);
  EXPECT_EQ(own.value, 24);
}

TEST_F(Dispatch, PositionsGivenBack) {
  auto f = five();
  fill(*f, 30, "");
  ASSERT_EQ(f->run_on_key(Op::kGetByKey, kById).error, 0);
  // Both positions are copied into strings here, before the later operations move the file
  // elsewhere.
  const std::string carol = *f->run(Op::kPosition).text;
  const std::string carol_by_name = *f->run_on_key(Op::kPositionInKey, kByName).text;
  f->run(Op::kSetFile);
  ASSERT_EQ(f->run(Op::kResetFileToPosition, {carol}).error, 0);
  // Built from address and length, because a position is binary and may hold zero bytes.
  EXPECT_EQ(std::string(f->table()->reset_position, static_cast<std::size_t>(f->table()->reset_position_length)), carol);
  // The walk starts with the record of the position itself, 30, and not with the one after it.
  EXPECT_EQ(walk(*f, Op::kNext), (std::vector<std::int32_t>{30, 10, 50, 20, 40}));
  // Blanks the buffer, so the read by position has nothing but the position to find carol with.
  fill(*f, 0, "");
  ASSERT_EQ(f->run_on_key(Op::kGetKeyAtPosition, kByName, {carol_by_name}).error, 0);
  EXPECT_EQ(id(*f), 30);
  std::string elsewhere = carol_by_name;
  elsewhere[3] ^= 0x7F;  // another record number with carol's value
  EXPECT_EQ(f->run_on_key(Op::kGetKeyAtPosition, kByName, {elsewhere}).error, 35);
}

TEST_F(Dispatch, TheNextReadWithoutItsMemos) {
  auto f = open();
  fill(*f, 1, "one");
  std::memcpy(f->memo(0)->buffer, "a note", 6);
  ASSERT_EQ(f->run(Op::kAdd).error, 0);
  // Fills the buffer with a mark that the stored memo does not contain, which shows whether a read
  // touched it.
  std::memset(f->memo(0)->buffer, 'x', 40);
  f->run(Op::kSetFile);
  ASSERT_EQ(f->run(Op::kNoMemos).error, 0);
  ASSERT_EQ(f->run(Op::kNext).error, 0);
  EXPECT_EQ(std::string(f->memo(0)->buffer, 6), "xxxxxx");
  // The request held for one read only: going back to the start and reading the same record again
  // brings its memo.
  f->run(Op::kSetFile);
  ASSERT_EQ(f->run(Op::kNext).error, 0);
  EXPECT_EQ(std::string(f->memo(0)->buffer, 6), "a note");
}

TEST_F(Dispatch, CurrentKeyNumber) {
  auto f = five();
  // No key is in use yet, hence 0. Later answers count the keys from 1, and setting the file back
  // to record order returns to 0.
  EXPECT_EQ(f->run(Op::kCurrentKeyNumber).value, 0);
  fill(*f, 0, "bob");
  f->run_on_key(Op::kSetKeyAtValue, kByName);
  EXPECT_EQ(f->run(Op::kCurrentKeyNumber).value, 2);
  f->run_on_key(Op::kSetKey, kById);
  EXPECT_EQ(f->run(Op::kCurrentKeyNumber).value, 1);
  f->run(Op::kSetFile);
  EXPECT_EQ(f->run(Op::kCurrentKeyNumber).value, 0);
}

// A stream defers the commits until it is flushed; the host keeps the file
// streaming in between.
TEST_F(Dispatch, StreamAndFlushStream) {
  auto f = five();
  pagefile::PageFile& file = tables::Table::of(f->table())->file();
  ASSERT_EQ(f->run(Op::kStream).error, 0);
  EXPECT_EQ(+f->table()->stream, 1);
  EXPECT_NE(f->table()->state_word & host::kStateStreaming, 0u);
  ASSERT_EQ(add(*f, 60, "frank"), 0);
  ASSERT_EQ(add(*f, 70, "gina"), 0);
  EXPECT_GT(file.cache().changed_count(), 0u);
  ASSERT_EQ(f->run(Op::kFlushStream).error, 0);
  EXPECT_EQ(+f->table()->stream, 0);
  EXPECT_EQ(f->table()->state_word & host::kStateStreaming, 0u);
  EXPECT_EQ(file.cache().changed_count(), 0u);
  ASSERT_EQ(add(*f, 80, "hal"), 0);
  EXPECT_EQ(file.cache().changed_count(), 0u);  // committed at once again
  // While the host streams of itself, stream leaves the driver's byte alone.
  f->table()->state_word |= host::kStateStreaming;
  ASSERT_EQ(f->run(Op::kStream).error, 0);
  EXPECT_EQ(+f->table()->stream, 0);
  ASSERT_EQ(f->run(Op::kFlushStream).error, 0);
  f->table()->state_word &= ~host::kStateStreaming;
}

TEST_F(Dispatch, RecordsExceed) {
  auto f = five();
  EXPECT_EQ(f->run(Op::kRecordsExceed, {}, {5}).value, 0);
  EXPECT_EQ(f->run(Op::kRecordsExceed, {}, {4}).value, 1);
  EXPECT_EQ(f->run(Op::kRecordsExceed, {}, {-1}).value, 0);  // compared unsigned: 0xFFFFFFFF
  ASSERT_EQ(add(*f, 60, "frank"), 0);
  EXPECT_EQ(f->run(Op::kRecordsExceed, {}, {5}).value, 1);
  DeclaredFile closed(people());
  program::Result none = closed.run(Op::kRecordsExceed, {}, {0});
  EXPECT_EQ(none.value, 0);
  EXPECT_EQ(none.error, 0);
}

// Codes the host may send that the driver refuses: their strings are taken
// all the same, and 96 still gives a text.
TEST_F(Dispatch, RefusedCodesTakeTheirArguments) {
  DeclaredFile f(testing::small_declaration());
  for (Op op : {Op::kReserved88, Op::kReserved89, Op::kReserved90, Op::kReserved96, Op::kReserved97}) {
    SCOPED_TRACE(host::code(op));
    EXPECT_FALSE(has_handler(op));
    Hst$PushCString("left");
    Hst$PushCString("taken");
    std::vector<std::intptr_t> words;
    if (host::shape(op).key) words.push_back(reinterpret_cast<std::intptr_t>(f.key(0)));
    program::run_operation(op, f.fcb(), words);
    EXPECT_EQ(_Hst$ErrCodeVal(), 80);
    if (op == Op::kReserved96) {
      ASSERT_EQ(host::string_stack_depth(), 3u);
      HostText text = Hst$PopTemp();
      EXPECT_EQ(text.length, 0);
      Hst$freestr(text.address);
    } else {
      EXPECT_EQ(host::string_stack_depth(), 1u);
    }
    host::clear_string_stack();
  }
}

bool is_blob_operation(Op op) {
  switch (op) {
    case Op::kBlobGetSlice: case Op::kBlobPutSlice: case Op::kBlobSize: case Op::kBlobSetProperty:
    case Op::kBlobProperty:
      return true;
    default:
      return false;
  }
}

// Every operation the registration record lists reaches a handler, and
// none answers 80. Each runs on an open table with a current record and a
// BLOB, where the host's own check lets every operation through, so what
// answers is the handler.
TEST_F(Dispatch, NoListedOperationIsRefused) {
  constexpr std::intptr_t kBlob = 2;  // the memo after NOTE
  FileDeclaration declaration = people();
  declaration.memo({.name = "PIC", .size = 0, .flags = kMemoBlob});
  const std::uint8_t* listed = VLR_DrvReg.operations;
  ASSERT_EQ(listed[0], 73);
  for (int i = 1; i <= listed[0]; ++i) {
    const auto op = static_cast<Op>(listed[i]);
    SCOPED_TRACE(host::operation_name(op));
    std::filesystem::remove(folder_ / "people.VLR");
    auto f = open(declaration);
    ASSERT_EQ(add(*f, 30, "carol"), 0);
    ASSERT_EQ(add(*f, 10, "alice"), 0);
    fill(*f, 30, "carol");
    ASSERT_EQ(f->run_on_key(Op::kGetByKey, kById).error, 0);
    const std::string text = op == Op::kSend ? "REGISTER" : "";
    ASSERT_EQ(_drv_check_state(f->table(), host::shape(op).key ? f->key(kById)->drv_kcb : nullptr,
                               host::code(op), text.c_str(), static_cast<std::int32_t>(text.size())),
              0);
    std::vector<std::string> strings(host::shape(op).strings, text);
    std::vector<std::intptr_t> words = {is_blob_operation(op) ? kBlob : 0, 0, 0};
    if (op == Op::kBlobPutSlice) Hst$PushCString("x");
    program::Result result = host::shape(op).key ? f->run_on_key(op, kById, strings, words) : f->run(op, strings, words);
    EXPECT_NE(result.error, 80);
    if (op == Op::kSaveState) f->run(Op::kFreeState, {}, {result.value});
    if (op == Op::kLogoutAdd) f->run(Op::kRollback);  // the group lets go of the file before it closes
    host::clear_string_stack();
  }
}

}  // namespace
}  // namespace vlr::entry
