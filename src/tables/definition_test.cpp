/*
 * Runs the definition walk over pieces held in memory, so no data file is involved. A declaration
 * becomes a host table through TestTable, is written into a PieceList, and the pieces are then
 * checked against another declaration, read back into an empty table, or altered first to provoke
 * a refusal. Tests that read descriptors back compare the number of live host blocks before and
 * after, so a text or array left behind fails them.
 */
#include "tables/definition.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "host/alloc.h"
#include "host/recordlayout.h"
#include "tables/descriptors_testing.h"

namespace vlr::tables {
namespace {

using descriptor_testing::FieldDeclaration;
using descriptor_testing::TableDeclaration;
using descriptor_testing::TestTable;

// Memo flag bits. Of the two only kBlob raises the stream's version to 2; a change of kBinary
// alone still checks as the same.
constexpr std::uint32_t kBlob = 0x04;
constexpr std::uint32_t kBinary = 0x02;

// n unsigned longs whose names have name_length characters: a stream of
// 10 + n * (12 + name_length) bytes.
TableDeclaration longs(int n, int name_length) {
  TableDeclaration table{.record_length = 4 * n};
  for (int i = 0; i < n; ++i) {
    table.fields.push_back({.type = host::type::kUnsignedLong, .offset = 4 * i, .size = 4,
                           .name = std::string(static_cast<std::size_t>(name_length), 'A' + i)});
  }
  return table;
}

// ID, NAME, PRICE and CITY fill bytes 0-3, 4-13, 14-18 and 19-29 of the 30, and LOW overlays the
// first two bytes of ID. Tests alter this declaration by position, such as fields[4] for CITY, so
// reordering it changes what they test.
TableDeclaration orders() {
  return {.record_length = 30,
          .fields = {{.type = host::type::kLong, .offset = 0, .size = 4, .name = "ID"},
                     {.type = host::type::kString, .offset = 4, .size = 10, .name = "NAME",
                      .picture = "@s10"},
                     {.type = host::type::kDecimal, .offset = 14, .size = 5, .name = "PRICE",
                      .decimals = 2},
                     {.type = host::type::kShort, .offset = 0, .size = 2, .name = "LOW",
                      .overlay = 1},
                     {.type = host::type::kCString, .offset = 19, .size = 11, .name = "CITY"}},
          .memos = {{"NOTES", 2000, 0, ""}},
          .keys = {{"BY_ID", {{0}}},
                   {"BY_NAME", {{1}, {0, true}}, host::kKeyFlagDuplicates | host::kKeyFlagNoCase}}};
}

PieceList written(const TableDeclaration& table) {
  TestTable t(table);
  PieceList pieces;
  write_definition(t.table(), pieces);
  return pieces;
}

std::vector<std::uint8_t> stream_of(const PieceList& pieces) {
  std::vector<std::uint8_t> all;
  for (const auto& piece : pieces.pieces) all.insert(all.end(), piece.begin(), piece.end());
  return all;
}

// By the formula at longs(), 10 fields with 87-character names give 10 + 10 * 99 = 1000 bytes, cut
// as 512 + 488. 13 fields with 66 characters give 10 + 13 * 78 = 1024, an exact multiple that must
// not leave an empty third piece.
TEST(Definition, CutIntoPiecesOf512) {
  struct Case {
    int fields, name_length;
    std::vector<std::size_t> piece_sizes;
  };
  const Case cases[] = {{10, 87, {512, 488}}, {13, 66, {512, 512}}, {1, 1, {23}}};
  for (const Case& c : cases) {
    PieceList pieces = written(longs(c.fields, c.name_length));
    std::vector<std::size_t> sizes;
    for (const auto& piece : pieces.pieces) sizes.push_back(piece.size());
    EXPECT_EQ(sizes, c.piece_sizes);
    TestTable same(longs(c.fields, c.name_length));
    EXPECT_EQ(check_definition(same.table(), pieces), kDefinitionSame);
  }
}

TEST(Definition, StreamLayout) {
  TableDeclaration table{.record_length = 12,
                 .fields = {{.type = host::type::kPString, .offset = 2, .size = 10, .name = "T",
                             .picture = ""}},
                 .memos = {{"M", 300, kBinary, nullptr}},
                 .keys = {{"K", {{0, true}}, host::kKeyFlagOmitEmpty, ""}}};
  // The memo size 300 is 1 * 256 + 44, hence 44, 1. The memo's null second name is 0, 1 while the
  // key's empty one is 0, 0. The field's 10 appears twice, first as total size and later as
  // element size.
  std::vector<std::uint8_t> expected = {
      1, 0, 12, 0, 1, 0, 1, 0, 1, 0,                       // version, length, counts
      20, 2, 0, 'T', 0, 1, 0, 10, 0, 0, 0, 1, 0, 10, 0, 0, 0,  // field and empty picture
      'M', 0, 0, 1, 44, 1, 2, 0,                           // memo, absent second name
      'K', 0, 0, 0, 2, 1, 0, 0, 0, 1, 0};                  // key, one descending component
  EXPECT_EQ(stream_of(written(table)), expected);
}

TEST(Definition, VersionTwoWithABlob) {
  TableDeclaration plain = orders();
  TableDeclaration with_blob = orders();
  with_blob.memos.push_back({"PHOTO", 100, kBlob});
  EXPECT_EQ(written(plain).pieces[0][0], 1);
  EXPECT_EQ(written(with_blob).pieces[0][0], 2);
  // A declaration that adds a BLOB does not match a table stored without.
  TableDeclaration blob_instead = orders();
  // The memo count and size stay as they were, so the conflict can only come from the version
  // word, 1 stored against 2 declared.
  blob_instead.memos[0].flags = kBlob;
  PieceList stored = written(plain);
  TestTable declared(blob_instead);
  EXPECT_EQ(check_definition(declared.table(), stored), kDefinitionConflict);
}

TEST(Definition, WhatTheCheckCompares) {
  struct Case {
    const char* change;
    std::function<void(TableDeclaration&)> apply;
    int result;
  };
  const Case cases[] = {
      {"nothing", [](TableDeclaration&) {}, kDefinitionSame},
      {"record length", [](TableDeclaration& s) { s.record_length = 31; }, kDefinitionConflict},
      {"field offset", [](TableDeclaration& s) { s.fields[4].offset = 20; }, kDefinitionConflict},
      {"field type", [](TableDeclaration& s) { s.fields[0].type = host::type::kUnsignedLong; },
       kDefinitionConflict},
      {"field size", [](TableDeclaration& s) { s.fields[1].size = 9; }, kDefinitionConflict},
      {"overlay flag", [](TableDeclaration& s) { s.fields[3].overlay = 0; }, kDefinitionConflict},
      {"decimals", [](TableDeclaration& s) { s.fields[2].decimals = 3; }, kDefinitionConflict},
      {"a field more",
       [](TableDeclaration& s) { s.fields.push_back({.type = host::type::kByte, .offset = 29, .size = 1}); },
       kDefinitionConflict},
      {"key component", [](TableDeclaration& s) { s.keys[0].components[0].field = 4; },
       kDefinitionConflict},
      {"key direction", [](TableDeclaration& s) { s.keys[1].components[1].descending = false; },
       kDefinitionConflict},
      {"key duplicates", [](TableDeclaration& s) { s.keys[0].flags = host::kKeyFlagDuplicates; },
       kDefinitionConflict},
      {"key count", [](TableDeclaration& s) { s.keys.pop_back(); }, kDefinitionConflict},
      {"memo size", [](TableDeclaration& s) { s.memos[0].size = 2001; }, kDefinitionConflict},
      {"memo flags", [](TableDeclaration& s) { s.memos[0].flags = kBinary; }, kDefinitionSame},
      {"key bit 0x10", [](TableDeclaration& s) { s.keys[0].flags = host::kKeyFlagHost4; }, kDefinitionSame},
      {"field name", [](TableDeclaration& s) { s.fields[1].name = "FULLNAME"; }, kDefinitionRenamed},
      {"picture", [](TableDeclaration& s) { s.fields[1].picture = "@s9"; }, kDefinitionRenamed},
      {"key name", [](TableDeclaration& s) { s.keys[1].name = "NAMES"; }, kDefinitionRenamed},
      {"absent name", [](TableDeclaration& s) { s.keys[1].name = nullptr; }, kDefinitionRenamed},
      {"memo name", [](TableDeclaration& s) { s.memos[0].second_name = nullptr; }, kDefinitionRenamed},
  };
  PieceList stored = written(orders());
  for (const Case& c : cases) {
    // Each case changes a fresh copy, so its result stands for that one change.
    TableDeclaration table = orders();
    c.apply(table);
    TestTable declared(table);
    EXPECT_EQ(check_definition(declared.table(), stored), c.result) << c.change;
  }
  // A BLOB's size may differ.
  TableDeclaration blob = orders();
  blob.memos.push_back({"PHOTO", 100, kBlob});
  PieceList stored_blob = written(blob);
  blob.memos[1].size = 64000;
  TestTable declared(blob);
  EXPECT_EQ(check_definition(declared.table(), stored_blob), kDefinitionSame);
}

TEST(Definition, ReadsTheDescriptorsBack) {
  TableDeclaration table = orders();
  table.memos.push_back({"PHOTO", 100, kBlob, "PICTURE"});
  // Next to the empty second name of memo 0, this null covers both texts without characters, which
  // must come back distinct.
  table.keys[0].second_name = nullptr;
  PieceList stored = written(table);
  // Counted after the pieces are written, so only the table read and freed in the scope below can
  // change it.
  std::int64_t blocks = host::live_blocks();
  {
    TestTable t;
    ASSERT_EQ(read_definition(t.table(), stored), kDefinitionSame);
    host::OpenTable& table = t.table();
    EXPECT_EQ(+table.record_length, 30);
    ASSERT_EQ(+table.field_count, 5);
    const host::FieldDescriptor& price = table.fields[2];
    EXPECT_EQ(+price.type, host::type::kDecimal);
    EXPECT_EQ(+price.offset, 14);
    EXPECT_EQ(+price.total_size, 5);
    // Item numbers count from 1, so fields[2] has 3, while number_in_file below counts from 0.
    EXPECT_EQ(+price.item_number, 3);
    EXPECT_EQ(+price.typed.decimal.decimals, 2);
    // The stream holds one name per field, and the read fills both file_name and label from it.
    EXPECT_STREQ(price.file_name, "PRICE");
    EXPECT_STREQ(price.label, "PRICE");
    EXPECT_EQ(+table.fields[3].overlay, 1);
    EXPECT_STREQ(table.fields[1].typed.text.picture, "@s10");
    ASSERT_EQ(+table.memo_count, 2);
    EXPECT_STREQ(table.memos[0].second_name, "");  // empty, not absent
    EXPECT_STREQ(table.memos[1].second_name, "PICTURE");
    EXPECT_EQ(+table.memos[1].flags, kBlob);
    EXPECT_EQ(+table.memos[1].buffer, nullptr);
    ASSERT_EQ(+table.key_count, 2);
    const host::KeyDescriptor& by_name = table.keys[1];
    EXPECT_EQ(+table.keys[0].second_name, nullptr);  // absent stays absent
    EXPECT_EQ(+by_name.flags, host::kKeyFlagDuplicates | host::kKeyFlagNoCase);
    EXPECT_EQ(+by_name.number_in_file, 1);
    ASSERT_EQ(+by_name.component_count, 2);
    // The stream holds only positions, here 1 and 0; the read turns them into pointers into this
    // table's own field array, so that array must not move while the keys are in use.
    EXPECT_EQ(+by_name.components[0].field, &table.fields[1]);
    EXPECT_EQ(+by_name.components[1].field, &table.fields[0]);
    EXPECT_EQ(+by_name.components[1].descending, 1);
    // What was read checks as the same definition.
    EXPECT_EQ(check_definition(table, stored), kDefinitionSame);
  }
  EXPECT_EQ(host::live_blocks(), blocks);
}

TEST(Definition, RefusesWhatTheDriverCannotServe) {
  // Expects an empty table after every read. The one accepted read passes as well, because its
  // declaration has memos but neither fields nor a record length.
  auto read = [](PieceList& pieces) {
    TestTable t;
    int result = read_definition(t.table(), pieces);
    EXPECT_EQ(+t.table().fields, nullptr);
    EXPECT_EQ(+t.table().record_length, 0);
    return result;
  };
  std::int64_t blocks = host::live_blocks();
  // A component naming a field beyond the list: the stream ends with it.
  PieceList bad_component = written(orders());
  std::vector<std::uint8_t>& last = bad_component.pieces.back();
  // The last four bytes are the final component's position and descending flag, a word each, so
  // size - 4 is the position's low byte. It becomes 9 where fields run from 0 to 4.
  last[last.size() - 4] = 9;
  EXPECT_EQ(read(bad_component), kDefinitionConflict);
  // A key part two separators could not share a page with.
  PieceList long_key = written({.record_length = 7600,
                                .fields = {{.type = host::type::kString, .offset = 0, .size = 7600}},
                                .keys = {{"K", {{0}}}}});
  // The field fits its record, so the refusal rests on the key part: 7600 bytes against a
  // kMaxKeyPart of 7531.
  EXPECT_EQ(read(long_key), kDefinitionConflict);
  // A field outside the record.
  PieceList outside = written({.record_length = 4,
                               .fields = {{.type = host::type::kLong, .offset = 2, .size = 4}}});
  // The field would cover bytes 2 to 5 of a 4-byte record.
  EXPECT_EQ(read(outside), kDefinitionConflict);
  // An unknown version.
  PieceList version = written(orders());
  version.pieces[0][0] = 3;
  EXPECT_EQ(read(version), kDefinitionConflict);
  // Counts beyond the limits: one key too many, and more memos than a
  // piece's one-byte memo number can tell apart.
  TableDeclaration keys{.record_length = 4, .fields = {{.type = host::type::kLong, .offset = 0, .size = 4}}};
  keys.keys.assign(host::driver_limit::kMostKeys + 1, {"K", {{0}}});
  PieceList too_many_keys = written(keys);
  EXPECT_EQ(read(too_many_keys), kDefinitionConflict);
  TableDeclaration memos;
  memos.memos.assign(host::driver_limit::kMostMemos + 1, {"M", 10});
  PieceList too_many_memos = written(memos);
  EXPECT_EQ(read(too_many_memos), kDefinitionConflict);
  // One memo fewer is exactly the limit, which must still be accepted.
  memos.memos.pop_back();
  PieceList just_enough = written(memos);
  EXPECT_EQ(read(just_enough), kDefinitionSame);
  EXPECT_EQ(host::live_blocks(), blocks);
}

// Every piece there is, each full of characters: a name that never ends.
class EndlessPieces : public DefinitionPieces {
 public:
  void store(std::uint16_t, const std::uint8_t*, std::size_t) override {}
  // The 13 head bytes are laid over a piece already full of characters, so the name starts at byte
  // 13 and meets no zero byte in any piece.
  std::size_t fetch(std::uint16_t number, std::uint8_t* out) override {
    std::memset(out, 'A', kDefinitionPieceSize);
    if (number == 0) {
      // Version 1, record length 4, one field, no memo, no key; the
      // field's type and offset, then its name runs on.
      const std::uint8_t head[] = {1, 0, 4, 0, 1, 0, 0, 0, 0, 0, 3, 0, 0};
      std::memcpy(out, head, sizeof head);
    }
    ++fetched;
    return kDefinitionPieceSize;
  }
  // Wider than a piece number, since the expected count, 65536, does not fit in 16 bits.
  std::uint32_t fetched = 0;
};

TEST(Definition, AStreamWithoutEndIsRefusedAtItsLastPiece) {
  std::int64_t blocks = host::live_blocks();
  EndlessPieces pieces;
  TestTable t;
  EXPECT_EQ(read_definition(t.table(), pieces), kDefinitionConflict);
  // The walk must stop after piece 65535; if its two-byte number wrapped to 0 instead, it would
  // never end.
  EXPECT_EQ(pieces.fetched, kDefinitionPieceLimit);
  EXPECT_EQ(+t.table().fields, nullptr);
  // Checked against a declaration that agrees up to the name, likewise.
  {
    TestTable declared({.record_length = 4, .fields = {{.type = 3, .offset = 0, .size = 4}}});
    // A differing name alone would give kDefinitionRenamed, but a stream that runs out of pieces
    // is a conflict.
    EXPECT_EQ(check_definition(declared.table(), pieces), kDefinitionConflict);
  }
  EXPECT_EQ(host::live_blocks(), blocks);
}

TEST(Definition, ReadOutOfMemoryLeavesNothing) {
  PieceList stored = written(orders());
  std::int64_t blocks = host::live_blocks();
  // Starting at 8 lets the loop begin. Each round fails a later allocation, until a read needs
  // fewer than nth and completes, so every point of failure is met without knowing their number. A
  // conflict would also end the loop and then fail the expectation after it.
  int result = 8;
  for (int nth = 1; result == 8; ++nth) {
    TestTable t;
    host::fail_allocation(nth);
    result = read_definition(t.table(), stored);
    // In the last round the requested failure was never reached, so it is cleared before it can
    // hit later code.
    host::fail_allocation(0);
    if (result == 8) {
      EXPECT_EQ(+t.table().fields, nullptr) << nth;
    }
  }
  EXPECT_EQ(result, kDefinitionSame);
  EXPECT_EQ(host::live_blocks(), blocks);
}

TEST(Definition, PieceRecord) {
  const std::uint8_t data[] = {9, 8, 7};
  tree::OwnedRecord record = definition_piece_record(0x01020304, 0x0102, data, sizeof data);
  std::vector<std::uint8_t> bytes(record->bytes(), record->bytes() + record->total_length);
  EXPECT_EQ(+record->key_length, 7);
  // The table number is stored high byte first, the piece number low byte first, so 0x0102 becomes
  // 2, 1. The data follows the 7-byte key directly.
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 2, 3, 4, 250, 2, 1, 9, 8, 7}));
}

}  // namespace
}  // namespace vlr::tables
