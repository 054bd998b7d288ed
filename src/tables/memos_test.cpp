#include "tables/memos.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "pagefile/corruption.h"
#include "pagefile/pagefile.h"
#include "pagefile/sharing.h"
#include "pagefile/bytecoding.h"
#include "tables/lifecycle.h"
#include "tables/tables_testing.h"
#include "tables/opentable.h"
#include "tree/recordtree.h"

namespace vlr::tables {
namespace {

using host::HostError;

constexpr std::uint32_t kRecord = 77;

// One stored piece as found in the tree; length counts all data bytes, including the four that
// lead a BLOB's first piece.
struct Piece {
  int memo;
  int number;
  std::uint32_t length;
  bool operator==(const Piece&) const = default;
};

class Memos : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(create_table(table_.get()), HostError::kNone);
    ASSERT_EQ(open_operation(table_.get(), 0x42), HostError::kNone);
    pagefile::begin_update(file());
  }
  void TearDown() override { pagefile::end_update(file()); }

  pagefile::PageFile& file() { return table_.state().file(); }
  MemoState& blob() { return *&table_.state().memo(1); }
  void set_blob(std::uint32_t length, std::uint8_t fill) {
    ASSERT_EQ(resize_blob(blob(), length), HostError::kNone);
    if (length > 0) std::memset(blob().address, fill, length);
  }

  std::vector<Piece> pieces() {
    std::vector<Piece> found;
    tree::OwnedRecord probe = memo_key(table_.state().number(), kRecord, 0, 0);
    probe->key_length = probe->total_length = 9;
    tree::RecordTree tree(file());
    for (pagefile::StoredRecord* r = tree.next_after(*probe);
         r != nullptr && r->key_length == kMemoKeyLength && std::memcmp(r->bytes(), probe->bytes(), 9) == 0;
         r = tree.next_after(*r)) {
      found.push_back({r->bytes()[9], pagefile::get16_be(r->bytes() + 10), r->data_length()});
    }
    return found;
  }

  // Must stay declared before table_, whose initializer asks it for the file's path.
  table_testing::Folder folder_;
  table_testing::TestTable table_{folder_.file("db\\!T"), 4, {{600}, {0, kMemoBlob}, {40, kMemoBinary}}};
};

TEST_F(Memos, CutIntoPiecesOf256) {
  // Sizes on both sides of a piece boundary: 256 BLOB bytes fit one piece of 260 with the length,
  // and the 257th opens a second. Empty content is expected to store nothing.
  struct Case {
    std::size_t text;
    std::uint32_t blob;
    std::vector<Piece> stored;
  } cases[] = {
      {600, 0, {{0, 0, 256}, {0, 1, 256}, {0, 2, 88}}},
      {0, 256, {{1, 0, 260}}},
      {0, 257, {{1, 0, 260}, {1, 1, 1}}},
      {1, 0, {{0, 0, 1}}},
      {0, 0, {}},
  };
  for (const Case& c : cases) {
    // write_new_memos does not replace pieces, so those of the previous case have to go first.
    delete_memos(table_.state(), kRecord);
    table_.set_memo_text(0, std::string(c.text, 'm'));
    set_blob(c.blob, 0xAB);
    ASSERT_EQ(write_new_memos(table_.state(), kRecord), HostError::kNone);
    EXPECT_EQ(pieces(), c.stored) << c.text << " " << c.blob;

    // Wrong content of another length, which the read must replace completely, padding included.
    table_.set_memo_text(0, "junk");
    set_blob(3, 0);
    ASSERT_EQ(read_memos(table_.state(), kRecord, false), HostError::kNone);
    EXPECT_EQ(table_.memo_text(0), std::string(c.text, 'm') + std::string(600 - c.text, ' '));
    ASSERT_EQ(blob().length, c.blob);
    // An empty BLOB has no block at all, not one of length 0.
    EXPECT_EQ(blob().block == nullptr, c.blob == 0);
    for (std::uint32_t i = 0; i < c.blob; ++i) ASSERT_EQ(blob().address[i], 0xAB) << i;
  }
}

TEST_F(Memos, RewriteKeepsUnchangedPiecesAndDropsTheRest) {
  std::string text(600, 'a');
  table_.set_memo_text(0, text);
  ASSERT_EQ(write_new_memos(table_.state(), kRecord), HostError::kNone);
  ASSERT_EQ(pagefile::end_update(file()), 0);

  pagefile::begin_update(file());
  ASSERT_EQ(rewrite_memos(table_.state(), kRecord), HostError::kNone);
  EXPECT_FALSE(file().sharing().changed);

  text[300] = 'b';  // only the second piece changes
  table_.set_memo_text(0, text);
  ASSERT_EQ(rewrite_memos(table_.state(), kRecord), HostError::kNone);
  EXPECT_EQ(pieces().size(), 3u);
  table_.set_memo_text(0, "short");
  ASSERT_EQ(rewrite_memos(table_.state(), kRecord), HostError::kNone);
  EXPECT_EQ(pieces(), (std::vector<Piece>{{0, 0, 5}}));
  table_.set_memo_text(0, "");
  ASSERT_EQ(rewrite_memos(table_.state(), kRecord), HostError::kNone);
  EXPECT_TRUE(pieces().empty());
}

TEST_F(Memos, OemConversionSparesBinaryMemos) {
  table_->option_bits |= kOptionOem;
  table_.set_memo_text(0, "\xE9t\xE9");   // é in Windows-1252
  std::memcpy(table_.memo(2).buffer, "\xE9\xE9", 2);
  ASSERT_EQ(write_new_memos(table_.state(), kRecord), HostError::kNone);
  tree::RecordTree tree(file());
  tree::OwnedRecord text_piece = memo_key(table_.state().number(), kRecord, 0, 0);
  tree::OwnedRecord binary_piece = memo_key(table_.state().number(), kRecord, 2, 0);
  pagefile::StoredRecord* text = tree.find_exact(*text_piece);
  pagefile::StoredRecord* binary = tree.find_exact(*binary_piece);
  ASSERT_NE(text, nullptr);
  ASSERT_NE(binary, nullptr);
  EXPECT_EQ(text->data()[0], 0x82);  // é in code page 437
  EXPECT_EQ(binary->data()[0], 0xE9);
  table_.set_memo_text(0, "");
  ASSERT_EQ(read_memos(table_.state(), kRecord, false), HostError::kNone);
  EXPECT_EQ(table_.memo_text(0).substr(0, 3), "\xE9t\xE9");
}

TEST_F(Memos, WatchCopiesSeeChangesByOthers) {
  ASSERT_EQ(make_watch_copies(table_.state()), HostError::kNone);
  table_.set_memo_text(0, std::string(300, 'w'));
  ASSERT_EQ(write_new_memos(table_.state(), kRecord), HostError::kNone);
  ASSERT_EQ(read_memos(table_.state(), kRecord, true), HostError::kNone);
  EXPECT_EQ(memos_changed_since_read(table_.state(), kRecord), 0);
  // Three kinds of change: other bytes at the same length, a shorter text that agrees as far as it
  // goes and shows by its length alone, and no stored pieces at all.
  for (const std::string& other : {std::string(300, 'x'), std::string(10, 'w'), std::string()}) {
    table_.set_memo_text(0, other);
    ASSERT_EQ(rewrite_memos(table_.state(), kRecord), HostError::kNone);
    EXPECT_EQ(memos_changed_since_read(table_.state(), kRecord), 1) << other.size();
    // Rewriting leaves the watch copy alone, so putting the first text back must count as
    // unchanged again.
    table_.set_memo_text(0, std::string(300, 'w'));
    ASSERT_EQ(rewrite_memos(table_.state(), kRecord), HostError::kNone);
    EXPECT_EQ(memos_changed_since_read(table_.state(), kRecord), 0);
  }
}


// A BLOB whose first piece claims more than all its pieces could hold is
// damage, not a reason to take gigabytes of memory.
TEST_F(Memos, ABlobLongerThanItsPiecesCanHoldIsCorruption) {
  for (std::uint32_t length : {kMaxStoredMemoBytes, kMaxStoredMemoBytes + 1}) {
    tree::RecordTree tree(file());
    tree::OwnedRecord probe = memo_key(table_.state().number(), kRecord, 1, 0);
    tree.delete_record(tree.find_exact(*probe));
    tree::OwnedRecord piece = memo_key(table_.state().number(), kRecord, 1, 0, kBlobLengthSize + 1);
    pagefile::put32(piece->data(), length);
    piece->data()[kBlobLengthSize] = 0x5A;
    tree.insert(piece.release());
    int corruption = 0;
    try {
      ASSERT_EQ(read_memos(table_.state(), kRecord, false), HostError::kNone);
    } catch (const pagefile::DataCorruption& caught) {
      corruption = caught.number();
    }
    if (length == kMaxStoredMemoBytes) {
      EXPECT_EQ(corruption, 0);
      EXPECT_EQ(blob().length, length);
      EXPECT_EQ(blob().address[0], 0x5A);
    } else {
      EXPECT_EQ(corruption, 2404);
    }
  }
  set_blob(0, 0);
}

}  // namespace
}  // namespace vlr::tables
