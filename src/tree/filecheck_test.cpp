// The on-disk check and record reader over files written through the commit,
// then damaged byte by byte.
#include "tree/filecheck.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>

#include "pagefile/commitgroup.h"
#include "pagefile/fileheader.h"
#include "pagefile/fileops.h"
#include "pagefile/journal.h"
#include "pagefile/osfile.h"
#include "pagefile/pagefile.h"
#include "pagefile/pageimage.h"
#include "pagefile/regions.h"
#include "pagefile/sharing.h"
#include "tree/commit_testing.h"
#include "tree/recordtree.h"
#include "tree/tree_testing.h"

namespace vlr::tree {
namespace {

using testing::key_of;
using testing::make_record;

constexpr unsigned kCreateReadWrite = pagefile::kOpenCreate | pagefile::kOpenDirect | 0x02;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void spill(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::uint32_t le16(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint8_t>(bytes[at]) | (static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}

std::uint64_t logical_end_of(const std::string& bytes) {
  pagefile::FileHeader header;
  std::copy_n(bytes.begin(), pagefile::kFileHeaderSize, header.bytes());
  return pagefile::logical_end(header);
}

class FileCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "vlr-tree-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    path_ = folder_ + "/data.vlr";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // A committed file with `count` records of mixed sizes, deep enough to
  // have internal pages.
  void write_file(std::uint32_t count) {
    testing::corruption_number([] {});  // arms the trap: corruption unwinds
    pagefile::PageFile file;
    ASSERT_EQ(pagefile::open_page_file(file, path_.c_str(), kCreateReadWrite, nullptr), 0);
    pagefile::begin_update(file);
    RecordTree tree(file);
    std::mt19937 random(3);
    for (std::uint32_t i = 0; i < count; ++i) {
      char key[16];
      std::snprintf(key, sizeof key, "r%07u", i * 7 % count);
      std::string data(random() % 40 == 0 ? 3000 : random() % 300, 'x');
      for (char& c : data) c = static_cast<char>(random());
      tree.insert(make_record(key, data));
      records_[key] = data;
    }
    ASSERT_EQ(pagefile::end_update(file), 0);
    pagefile::close_page_file(file);
  }

  FileCheck check() { return check_data_file(path_.c_str()); }

  std::string problems(const FileCheck& c) {
    std::string text = c.not_a_data_file + describe(c.journal);
    for (const std::string& p : c.header_problems) text += p + "\n";
    for (const TreeProblem& p : c.tree.problems) text += describe(p) + "\n";
    return text;
  }

  // The file offset of the first placed page whose level byte is `level`.
  std::size_t page_at_level(const std::string& bytes, int level) {
    for (std::size_t at = pagefile::kFileHeaderSize; at + pagefile::kPageUnit <= bytes.size(); at += pagefile::kPageUnit) {
      if (le16(bytes, at) != (at & 0xffff) || le16(bytes, at + 2) != at >> 16) continue;
      if (static_cast<std::uint8_t>(bytes[at + pagefile::kPageLevelAt]) == level) return at;
    }
    return 0;
  }

  // Walks the file in key order through the page cache, as the driver
  // reads it, each step from the live record the last one found (forward)
  // or from its key: the walk must end, at its end or at a corruption, with
  // every step strictly past the one before. Answers what went wrong.
  std::string walk_through_the_cache(bool forward) {
    pagefile::PageFile file;
    if (pagefile::open_page_file(file, path_.c_str(), pagefile::kOpenDirect, nullptr) != 0) return "";
    RecordTree tree(file);
    std::size_t steps = 0;
    std::string failure;
    const int corruption = testing::corruption_number([&] {
      OwnedRecord start = testing::make_probe(forward ? "" : "\xff\xff");
      const pagefile::StoredRecord* at = start.get();
      OwnedRecord last(pagefile::key_copy(*at));
      for (;;) {
        pagefile::StoredRecord* next = forward ? tree.next_after(*at) : tree.previous_before(*at);
        if (next == nullptr) break;
        const int order = pagefile::compare_records(*next, *last);
        if (forward ? order <= 0 : order >= 0) {
          failure = "a step went back to " + key_of(*next);
          break;
        }
        if (++steps > records_.size()) {
          failure = "the walk does not end";
          break;
        }
        last.reset(pagefile::key_copy(*next));
        at = next;
      }
    });
    last_walk_corruption_ = corruption;  // a damaged file may end the walk with one
    static_cast<void>(pagefile::close_page_file(file));
    return failure;
  }

  // In the first leaf (in file order) that is not the last in key order and
  // is stored without run-length packing, the first key byte of its last
  // record that is not shared with the record before: its file offset, and
  // the byte that record before has there.
  bool last_unshared_key_byte(const std::string& bytes, std::size_t& at, char& before) {
    for (std::size_t page = pagefile::kFileHeaderSize; page + pagefile::kPageUnit <= bytes.size(); page += pagefile::kPageUnit) {
      if (le16(bytes, page) != (page & 0xffff) || le16(bytes, page + 2) != page >> 16) continue;
      if (bytes[page + pagefile::kPageLevelAt] != 0) continue;
      if (le16(bytes, page + pagefile::kPageStoredLengthAt) != le16(bytes, page + pagefile::kPageUnpackedLengthAt)) continue;
      const std::uint32_t count = le16(bytes, page + pagefile::kPageRecordCountAt);
      std::size_t entry = page + pagefile::kPageHeaderSize;
      std::string previous, key;
      std::uint32_t total = 0, key_length = 0;
      for (std::uint32_t r = 0; r < count; ++r) {
        const auto control = static_cast<std::uint8_t>(bytes[entry]);
        std::size_t in = entry + 1;
        if (control & 0x80) total = le16(bytes, in), in += 2;
        if (control & 0x40) key_length = le16(bytes, in), in += 2;
        const std::uint32_t shared = control & 0x3F;
        std::string record = previous.substr(0, shared) + bytes.substr(in, total - shared);
        if (r + 1 == count && shared < key_length && records_.rbegin()->first != record.substr(0, key_length)) {
          at = in;
          before = previous[shared];
          return true;
        }
        previous = record;
        entry = in + total - shared;
      }
    }
    return false;
  }

  int last_walk_corruption_ = 0;

  std::string folder_;
  std::string path_;
  std::map<std::string, std::string> records_;
};

TEST_F(FileCheckTest, ACommittedFileIsSoundAndReadsInOrder) {
  write_file(3000);
  FileCheck c = check();
  EXPECT_TRUE(c.ok()) << problems(c);
  EXPECT_EQ(c.tree.records, records_.size() + 1);
  EXPECT_GE(c.tree.levels, 2);
  EXPECT_EQ(c.placed_pages, c.tree.reached.size());

  std::map<std::string, std::string> read;
  RecordWalk walk = read_data_file_records(path_.c_str(), nullptr, [&](const pagefile::StoredRecord& r) {
    read[key_of(r)] = testing::data_of(r);
    return true;
  });
  EXPECT_EQ(walk.error, "");
  EXPECT_EQ(read, records_);

  // From a key between records, for three records.
  std::vector<std::string> keys;
  OwnedRecord from(make_record("r0001500a"));
  walk = read_data_file_records(path_.c_str(), from.get(), [&](const pagefile::StoredRecord& r) {
    keys.push_back(key_of(r));
    return keys.size() < 3;
  });
  EXPECT_EQ(keys, (std::vector<std::string>{"r0001501", "r0001502", "r0001503"}));
}

TEST_F(FileCheckTest, FilesThatAreNotDataFiles) {
  EXPECT_EQ(check().not_a_data_file, "no such file");
  spill(path_, std::string(300, 'z'));
  EXPECT_EQ(check().not_a_data_file, "shorter than a header");
  spill(path_, std::string(600, 'z'));
  EXPECT_EQ(check().not_a_data_file, "no signature");
  EXPECT_EQ(read_data_file_records(path_.c_str(), nullptr, [](const pagefile::StoredRecord&) { return true; })
                .not_a_data_file,
            "no signature");
}

// A file never committed (empty, or holding only a new file's header, as a
// crash during its first commit leaves it) is an empty data file, as the
// driver opens it.
TEST_F(FileCheckTest, AFileNeverCommittedChecksAsEmpty) {
  pagefile::FileHeader fresh;
  fresh.set_signature();
  const std::string header(reinterpret_cast<const char*>(fresh.bytes()), pagefile::kFileHeaderSize);
  for (const std::string& content : {std::string(), header, header + std::string(1024, '\xB0')}) {
    spill(path_, content);
    const FileCheck c = check();
    EXPECT_TRUE(c.ok()) << content.size() << ": " << problems(c);
    int records = 0;
    const RecordWalk walk = read_data_file_records(path_.c_str(), nullptr, [&](const pagefile::StoredRecord&) {
      ++records;
      return true;
    });
    EXPECT_EQ(walk.error + walk.not_a_data_file, "") << content.size();
    EXPECT_EQ(records, 0);
  }
}

// A first commit that changed nothing but the header (a number issued,
// no record yet) still writes the new file's tree, root and all.
TEST_F(FileCheckTest, AFirstCommitWithoutARecordWritesTheEmptyTree) {
  testing::corruption_number([] {});
  pagefile::PageFile file;
  ASSERT_EQ(pagefile::open_page_file(file, path_.c_str(), kCreateReadWrite, nullptr), 0);
  ASSERT_EQ(pagefile::end_access(file), 0);
  pagefile::begin_update(file);
  set_number(file, 41);
  file.set_changed();
  ASSERT_EQ(pagefile::end_update(file), 0);
  ASSERT_EQ(pagefile::close_page_file(file), 0);
  const FileCheck c = check();
  EXPECT_TRUE(c.ok()) << problems(c);
  EXPECT_EQ(c.placed_pages, 1u);
}

// Each damage is found and named, with its corruption number where one
// applies.
TEST_F(FileCheckTest, DamageIsReportedByPage) {
  write_file(1500);
  const std::string good = slurp(path_);
  ASSERT_TRUE(check().ok());
  const std::size_t leaf = page_at_level(good, 0);
  const std::size_t internal = page_at_level(good, 1);
  ASSERT_NE(leaf, 0u);
  ASSERT_NE(internal, 0u);
  const std::size_t leaf_stored = le16(good, leaf + pagefile::kPageStoredLengthAt);
  ASSERT_NE(leaf_stored % pagefile::kPageUnit, 0u) << "the test wants padding to damage";

  struct Damage {
    const char* name;
    std::function<void(std::string&)> apply;
    const char* expected;  // a piece of the report
  };
  const Damage damages[] = {
      {"stored length", [&](std::string& b) { b[leaf + pagefile::kPageStoredLengthAt + 1] ^= 0x40; },
       "(corruption 1477)"},
      {"padding", [&](std::string& b) { b[leaf + leaf_stored] = 0; }, "padded with 0xB0"},
      {"home offset", [&](std::string& b) { b[leaf + 1] ^= 1; }, "records home offset"},
      {"accounted size", [&](std::string& b) { b[leaf + pagefile::kPageAccountedSizeAt] = 20; b[leaf + pagefile::kPageAccountedSizeAt + 1] = 0; },
       "(corruption 1659)"},
      {"level", [&](std::string& b) { b[internal + pagefile::kPageLevelAt] = 7; }, "below a page of level 7"},
      {"truncated", [&](std::string& b) { b.resize(logical_end_of(good) - pagefile::kPageUnit); }, "holds only"},
      {"journal", [&](std::string& b) { b[pagefile::kJournalEndAt] ^= 1; }, "cannot be replayed: its blocks do not walk"},
      {"root", [&](std::string& b) { b[pagefile::kRootAt + 3] = 0x40; }, "(corruption 1735)"},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    std::string bytes = good;
    d.apply(bytes);
    spill(path_, bytes);
    FileCheck c = check();
    EXPECT_FALSE(c.ok());
    EXPECT_NE(problems(c).find(d.expected), std::string::npos) << problems(c);
  }
}

// A page reached from two separators and a page reached from none: the walk
// sees the first twice and finds the second unreached.
// One flipped byte makes a leaf's last key smaller than the key before it.
// A walk forward from record to record would go round from there for ever
// (the way down from the damaged key leads back to the keys after it);
// instead it stops at the step back, with its own corruption. A walk back,
// from key to key, ends too.
TEST_F(FileCheckTest, AFlippedKeyByteEndsAWalkInsteadOfSendingItRound) {
  write_file(1500);
  std::string bytes = slurp(path_);
  std::size_t at = 0;
  char before = 0;
  ASSERT_TRUE(last_unshared_key_byte(bytes, at, before));
  bytes[at] = static_cast<char>(before - 1);
  spill(path_, bytes);
  EXPECT_EQ(walk_through_the_cache(true), "");
  EXPECT_EQ(last_walk_corruption_, 2401);
  EXPECT_EQ(walk_through_the_cache(false), "");
  EXPECT_FALSE(check().ok());
}

TEST_F(FileCheckTest, EveryPlacedPageIsReachedOnce) {
  write_file(1500);
  std::string bytes = slurp(path_);
  const std::size_t internal = page_at_level(bytes, 1);
  ASSERT_NE(internal, 0u);
  // The second child reference takes the first one's value (child
  // references are never run-length packed).
  std::copy_n(bytes.begin() + internal + pagefile::kPageHeaderSize, 4,
              bytes.begin() + internal + pagefile::kPageHeaderSize + 4);
  spill(path_, bytes);
  const std::string report = problems(check());
  EXPECT_NE(report.find("is reached more than once"), std::string::npos) << report;
  EXPECT_NE(report.find("not reached from the root"), std::string::npos) << report;
}

// Random damage anywhere past the header never crashes the check or the
// reader, and the check never calls a damaged file sound unless the damage
// missed every byte that matters.
TEST_F(FileCheckTest, RandomDamageNeverCrashes) {
  write_file(800);
  const std::string good = slurp(path_);
  std::mt19937 random(99);
  const char* rounds_text = std::getenv("VLR_TREE_DAMAGE_ROUNDS");
  const int rounds = rounds_text ? std::atoi(rounds_text) : 150;
  for (int round = 0; round < rounds; ++round) {
    std::string bytes = good;
    const int hits = 1 + static_cast<int>(random() % 4);
    for (int h = 0; h < hits; ++h) {
      const std::size_t at = pagefile::kFileHeaderSize + random() % (bytes.size() - pagefile::kFileHeaderSize);
      bytes[at] = static_cast<char>(random());
    }
    spill(path_, bytes);
    FileCheck c = check();
    std::size_t seen = 0;
    RecordWalk walk = read_data_file_records(path_.c_str(), nullptr, [&](const pagefile::StoredRecord&) {
      ++seen;
      return true;
    });
    if (c.ok()) {
      EXPECT_EQ(seen, records_.size());
    }
    EXPECT_EQ(walk_through_the_cache(true), "") << "round " << round;
    EXPECT_EQ(walk_through_the_cache(false), "") << "round " << round;
  }
}


// ---- pending journals --------------------------------------------------

testing::Records numbered(const std::string& prefix, int from, int count, char fill) {
  testing::Records records;
  char key[32];
  for (int i = from; i < from + count; ++i) {
    std::snprintf(key, sizeof key, "%s%06d", prefix.c_str(), i);
    records[key] = std::string(40 + i % 90, fill);
  }
  return records;
}

testing::Records records_of(const std::string& name) {
  testing::Records records;
  RecordWalk walk = read_data_file_records(name.c_str(), nullptr, [&](const pagefile::StoredRecord& r) {
    records[key_of(r)] = testing::data_of(r);
    return true;
  });
  EXPECT_EQ(walk.error, "");
  return records;
}

std::string file_problems(const FileCheck& c) {
  std::string text = c.not_a_data_file;
  for (const std::string& p : c.header_problems) text += p + "\n";
  for (const TreeProblem& p : c.tree.problems) text += describe(p) + "\n";
  return text;
}

// Files whose last commit was ended after it armed its journal: the check
// takes the journal as the next update will settle it and checks that state.
class PendingJournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int f = 0; f < 2; ++f) {
      const std::string folder = folder_.file(f == 0 ? "one" : "two");
      std::filesystem::create_directory(folder);
      names_[f] = folder + "/data.vlr";
      old_[f] = numbered(f == 0 ? "a" : "b", 0, 400, 'o');
      testing::create_file(names_[f], old_[f]);
      change_[f].erase = {f == 0 ? "a000010" : "b000010"};
      change_[f].put = numbered(f == 0 ? "a" : "b", 300, 300, 'n');
      new_[f] = testing::applied(old_[f], change_[f]);
    }
  }

  // The first file's commit, ended before the flush that arms its journal
  // (every write before it reached the file).
  void arm_alone() {
    platform::fault::Plan plan;
    plan.crash_at_flush = 2;
    const int status = testing::run_in_child(plan, [&] {
      pagefile::PageFile file;
      if (pagefile::open_page_file(file, names_[0].c_str(), testing::kOpenSharedReadWrite, nullptr) != 0) return 3;
      return testing::apply_change(file, change_[0]);
    });
    ASSERT_EQ(status, platform::fault::kCrashExitCode);
  }

  // Both files changed in one group whose commit ends before its commit
  // point: both are armed, and the TCFs still hold the transaction.
  void arm_group() {
    const int status = testing::run_in_child(platform::fault::Plan(), [&] {
      testing::CrashingStore store(1);
      return testing::commit_as_group({names_[0], names_[1]}, {change_[0], change_[1]}, store);
    });
    ASSERT_EQ(status, platform::fault::kCrashExitCode);
  }

  pagefile::FileHeader header_of(const std::string& name) {
    pagefile::FileHeader header;
    const std::string bytes = slurp(name);
    std::copy_n(bytes.begin(), pagefile::kFileHeaderSize, header.bytes());
    return header;
  }

  testing::TestFolder folder_;
  std::string names_[2];
  testing::Records old_[2], new_[2];
  testing::Change change_[2];
};

TEST_F(PendingJournalTest, ACompletedCommitIsCheckedAsRolledForward) {
  arm_alone();
  const std::string before = slurp(names_[0]);
  ASSERT_TRUE(header_of(names_[0]).journal_pending());
  FileCheck c = check_data_file(names_[0].c_str());
  EXPECT_TRUE(c.ok()) << file_problems(c) << describe(c.journal);
  EXPECT_EQ(c.journal.state, JournalState::kForward);
  EXPECT_EQ(describe(c.journal), "journal pending: the next update will roll it forward");
  EXPECT_EQ(c.tree.records, new_[0].size() + 1);
  EXPECT_EQ(records_of(names_[0]), new_[0]);
  EXPECT_EQ(slurp(names_[0]), before) << "a check only reads";
}

TEST_F(PendingJournalTest, AnUnfinishedGroupIsCheckedAsRolledBack) {
  for (auto& change : change_) change.erase.clear();
  arm_group();
  for (int f = 0; f < 2; ++f) {
    ASSERT_TRUE(header_of(names_[f]).journal_pending());
    FileCheck c = check_data_file(names_[f].c_str());
    EXPECT_TRUE(c.ok()) << file_problems(c) << describe(c.journal);
    EXPECT_EQ(describe(c.journal), "journal pending: the next update will roll it back");
    EXPECT_EQ(records_of(names_[f]), old_[f]);
  }
}

// A journal that cannot be replayed is damage; what the driver then reads,
// the old state, is still checked.
TEST_F(PendingJournalTest, AJournalThatCannotBeReplayedIsDamage) {
  arm_alone();
  const std::string armed = slurp(names_[0]);
  const pagefile::FileHeader header = header_of(names_[0]);
  pagefile::OsFile os;
  ASSERT_FALSE(os.open(names_[0].c_str(), pagefile::kOpenDirect, nullptr).failed());
  std::vector<pagefile::JournalBlock> blocks;
  ASSERT_TRUE(pagefile::walk_journal(os, header.journal_start(), header.journal_end(), blocks));
  os.close();
  ASSERT_GE(blocks.size(), 2u);
  const pagefile::JournalBlock& last = blocks.back();
  ASSERT_EQ(last.home, 0u);

  struct Damage {
    const char* name;
    std::size_t at;
    const char* expected;
  };
  const Damage damages[] = {
      {"a block that runs past the end", blocks.front().at + pagefile::kJournalLengthAt + 1,
       "its blocks do not walk"},
      {"a header without its signature", last.at + pagefile::kSignatureAt, "its header does not read"},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    std::string bytes = armed;
    bytes[d.at] = static_cast<char>(bytes[d.at] ^ 0x7F);
    spill(names_[0], bytes);
    FileCheck c = check_data_file(names_[0].c_str());
    EXPECT_FALSE(c.ok());
    EXPECT_EQ(c.journal.state, JournalState::kDamaged);
    EXPECT_NE(describe(c.journal).find(d.expected), std::string::npos) << describe(c.journal);
    EXPECT_EQ(file_problems(c), "") << "the old state is sound";
    EXPECT_EQ(records_of(names_[0]), old_[0]);
  }

  // A page copy in the journal that does not decode is a problem of the
  // state after replay, named by the page's home.
  std::string bytes = armed;
  const pagefile::JournalBlock& page = blocks.front();
  bytes[page.at + pagefile::kPageUnpackedLengthAt + 1] ^= 0x20;
  spill(names_[0], bytes);
  FileCheck c = check_data_file(names_[0].c_str());
  EXPECT_EQ(c.journal.state, JournalState::kForward);
  const pagefile::PageRef ref = static_cast<pagefile::PageRef>((page.home - pagefile::kFileHeaderSize) / pagefile::kPageUnit);
  EXPECT_NE(file_problems(c).find("page " + std::to_string(ref) + ": does not decode"),
            std::string::npos)
      << file_problems(c);
}

}  // namespace
}  // namespace vlr::tree
