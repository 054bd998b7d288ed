// Runs the real vlr program's check and records commands on data files
// written here through the record tree and through the driver, whole and
// damaged.
#include <gtest/gtest.h>

#include "tool_testing.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "entry/driver.h"
#include "pagefile/corruption.h"
#include "pagefile/osfile.h"
#include "pagefile/pagefile.h"
#include "pagefile/pageimage.h"
#include "pagefile/sharing.h"
#include "program/declare.h"
#include "sample.h"
#include "tree/ownedrecord.h"
#include "tree/recordtree.h"

namespace {

using vlrtool::testing::run_tool;
using vlrtool::testing::slurp;
using vlrtool::testing::ToolRun;

// Replaces the whole file, so a test can put back saved bytes whatever was done to the file since.
void spill(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string hex(const std::string& bytes) {
  std::string out;
  char digits[3];
  // The unsigned type matters: a plain char of 0x80 or more could be sign-extended and print more
  // than two digits.
  for (unsigned char c : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", c);
    out += digits;
  }
  return out;
}

// Gives each test a new, empty folder and the path of a data file in it that does not exist yet.
// The tests write that file through the record tree, as raw bytes or through the driver, then run
// the tool on it and compare status and output.
class CheckToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "vlr-check-XXXXXX").string();
    // mkdtemp writes the name it chose over the X's, so it needs a string it may change, and the
    // folder is known only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    data_ = folder_ + "/data.vlr";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  ToolRun run(std::vector<std::string> args) { return run_tool(std::move(args), folder_); }

  // A committed data file holding these records.
  void write_file(const std::map<std::string, std::string>& records) {
    vlr::pagefile::install_corruption_reporter(&vlr::pagefile::thread_file_error_reporter());
    vlr::pagefile::PageFile file;
    ASSERT_EQ(vlr::pagefile::open_page_file(file, data_.c_str(), vlr::pagefile::kOpenCreate | vlr::pagefile::kOpenDirect | 0x02,
                                  nullptr),
              0);
    vlr::pagefile::begin_update(file);
    vlr::tree::RecordTree tree(file);
    for (const auto& [key, data] : records) {
      // A record is one block made for both lengths, with the key copied to bytes() and the data
      // to data(). It is handed to the tree by insert and not freed here.
      vlr::pagefile::StoredRecord* record = vlr::pagefile::new_record(static_cast<std::uint32_t>(key.size()),
                                                  static_cast<std::uint32_t>(data.size()));
      std::memcpy(record->bytes(), key.data(), key.size());
      std::memcpy(record->data(), data.data(), data.size());
      tree.insert(record);
    }
    // Ending the update is what commits the inserted records, so the file must not be closed
    // before it.
    ASSERT_EQ(vlr::pagefile::end_update(file), 0);
    vlr::pagefile::close_page_file(file);
  }

  std::map<std::string, std::string> many_records(int count) {
    std::map<std::string, std::string> records;
    for (int i = 0; i < count; ++i) {
      char key[16];
      // The zero-padded numbers make the byte order of the keys the order of the numbers. Data
      // lengths run from 0 to 199 and start over, so every 200th record, the first included, has
      // no data.
      std::snprintf(key, sizeof key, "k%06d", i);
      records[key] = std::string(static_cast<std::size_t>(i % 200), static_cast<char>('a' + i % 26));
    }
    return records;
  }

  std::string folder_;
  std::string data_;
};

TEST_F(CheckToolTest, TreeRecordsOfNoTableAreNamed) {
  write_file(many_records(2000));
  ToolRun r = run({"check", data_});
  // The first four bytes of a key are read as a big-endian table number. "k000" covers k000000 to
  // k000999 and "k001" covers k001000 to k001999, which gives two unknown tables of 1000 records
  // each.
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  // "k000..." begins with the table number 0x6b303030.
  EXPECT_EQ(r.out,
            "table #1798320176: 1000 records of a table number no name leads to\n"
            "table #1798320177: 1000 records of a table number no name leads to\n");
}

TEST_F(CheckToolTest, ADamagedFileListsItsProblemsByPage) {
  write_file(many_records(2000));
  std::string bytes = slurp(data_);
  // The first page's stored length no longer fits its block.
  bytes[vlr::pagefile::kFileHeaderSize + vlr::pagefile::kPageStoredLengthAt + 1] ^= 0x40;
  spill(data_, bytes);
  ToolRun r = run({"check", data_});
  EXPECT_EQ(r.status, 1);
  // Parts of the report are looked for instead of comparing it whole, so further problems caused
  // by the same damage do not fail the test.
  EXPECT_NE(r.out.find("page 0: stored length"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(corruption 1477)"), std::string::npos) << r.out;
}

TEST_F(CheckToolTest, NotADataFileExits1) {
  spill(data_, std::string(1000, 'q'));
  for (const char* command : {"check", "records"}) {
    ToolRun r = run({command, data_});
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_NE(r.err.find("not a data file"), std::string::npos) << r.err;
  }
  // A file that is not there is a failed check, status 1; a command without its operand is wrong
  // usage, status 2.
  EXPECT_EQ(run({"check", folder_ + "/missing.vlr"}).status, 1);
  EXPECT_EQ(run({"check"}).status, 2);
}

TEST_F(CheckToolTest, RecordsInKeyOrderWithoutTheMinimumRecord) {
  // The length has to be given, since the key begins with zero bytes and a plain literal would end
  // at the first one.
  const std::string binary_key("\x00\x00\x01\x02\xf3", 5);
  write_file({{"AB", "x"}, {"ABC", ""}, {binary_key, std::string("\x00\xff", 2)}});
  ToolRun r = run({"records", data_});
  EXPECT_EQ(r.status, 0) << r.err;
  // Each line holds the key length, the length of key and data together, the key and the data in
  // hex, with "-" for no data. The first record has a 5-byte key and 2 bytes of data, hence "5 7".
  EXPECT_EQ(r.out, "5 7 00000102f3 00ff\n"
                   "2 3 4142 78\n"
                   "3 3 414243 -\n");
}

TEST_F(CheckToolTest, RecordsFromAKeyUpToALimit) {
  const auto records = many_records(3000);
  write_file(records);
  ToolRun r = run({"records", data_, "--from", hex("k001500"), "--limit", "3"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string expected;
  for (const char* key : {"k001500", "k001501", "k001502"}) {
    // For k001500 the data is 1500 % 200 = 100 bytes long, so its line begins with "7 107".
    const std::string& data = records.at(key);
    expected += "7 " + std::to_string(7 + data.size()) + " " + hex(key) + " " +
                (data.empty() ? "-" : hex(data)) + "\n";
  }
  EXPECT_EQ(r.out, expected);
  // Every record, in order.
  r = run({"records", data_});
  std::size_t lines = 0;
  for (char c : r.out) lines += c == '\n';
  EXPECT_EQ(lines, records.size());
  // A limit of 0 is valid and prints nothing; it does not mean "no limit".
  EXPECT_EQ(run({"records", data_, "--limit", "0"}).out, "");
}

TEST_F(CheckToolTest, RecordsRefusesBadArguments) {
  write_file({{"a", "b"}});
  // In turn: an odd number of hex digits, digits that are not hex, a negative limit, an option
  // without its value and an operand too many. All are usage errors, found although the data file
  // itself is good.
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"records", data_, "--from", "abc"},
           {"records", data_, "--from", "zz"},
           {"records", data_, "--limit", "-1"},
           {"records", data_, "--limit"},
           {"records", data_, "extra"},
       }) {
    EXPECT_EQ(run(args).status, 2) << args[2];
  }
}


// An enciphered file reads as no data file without its owner password; with
// it from the environment, it checks like any other, and the password is
// never shown.
TEST_F(CheckToolTest, AnEncipheredFileChecksWithItsOwnerPassword) {
  const std::string name = folder_ + "/safe.vlr";
  vlr::entry::vlr_library_start();
  {
    // The block ends the life of the declared file before the library is ended below.
    program::FileDeclaration d(name + "\\!SAFE");
    d.option_bits(kOptionCreate);
    d.owner("s3cret");
    d.field({.label = "ID"});
    d.key({.name = "BY_ID", .components = {program::ascending(1)}});
    program::DeclaredFile safe(d);
    ASSERT_EQ(safe.run(host::Op::kCreate).error, 0);
  }
  vlr::entry::vlr_library_end();
  ToolRun without = run({"check", name});
  // Without the password the file cannot be told from one that is no data file, so the message has
  // to name both possibilities.
  EXPECT_EQ(without.status, 1);
  EXPECT_NE(without.err.find("wrong owner password"), std::string::npos) << without.err;
  // The last argument hands the tool the owner password.
  ToolRun with = run_tool({"check", name, "--json"}, folder_, "s3cret");
  EXPECT_EQ(with.status, 0) << with.out << with.err;
  EXPECT_NE(with.out.find("{\"name\": \"SAFE\", \"number\": 1, \"records\": 0, \"problems\": 0}"),
            std::string::npos) << with.out;
  // Both output streams are searched, so the password may not turn up in a message either.
  EXPECT_EQ((with.out + with.err).find("s3cret"), std::string::npos);
}

// ---- tables: the sample file, its records changed behind the driver ------

constexpr std::uint32_t kPeople = 1;  // the sample's first table
// A key's number is the byte after the table number in the record key of each of its entries.
constexpr std::uint8_t kById = 0, kByCity = 1, kByName = 2;
// The same byte in records that are not key entries: data records, the table's metadata and memo
// pieces.
constexpr std::uint8_t kData = 243, kMetadata = 246, kMemo = 252;

// Most significant byte first, so that records sort by number when their keys are compared byte by
// byte. The result always has four bytes, zeros included.
std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// A copy of a tree record as plain byte strings, which stays usable after the record itself is
// deleted or replaced.
struct Raw {
  std::string key, data;
};

// Starts each test from the sample file and offers helpers to find, change, add and delete single
// tree records. Because they work below the driver, nothing adjusts the counts or the other
// records that should agree with the change, and that disagreement is what the check has to find.
class TableCheckTest : public CheckToolTest {
 protected:
  void SetUp() override {
    CheckToolTest::SetUp();
    vlr::entry::vlr_library_start();
    ASSERT_EQ(demo::make_sample_file(data_), 0);
    vlr::entry::vlr_library_end();
    // The untouched file must pass first, so that whatever is reported later comes from the test's
    // own change.
    ASSERT_EQ(run({"check", data_}).out, "ok\n");
  }

  // Runs change on the file's tree in one update, behind the driver.
  void tamper(const std::function<void(vlr::tree::RecordTree&)>& change) {
    vlr::pagefile::install_corruption_reporter(&vlr::pagefile::thread_file_error_reporter());
    vlr::pagefile::PageFile file;
    ASSERT_EQ(vlr::pagefile::open_page_file(file, data_.c_str(), vlr::pagefile::kOpenDirect | 0x02, nullptr), 0);
    // The whole change lies between begin and end, so it is committed as one update, and the tool
    // run afterwards finds a closed file.
    vlr::pagefile::begin_update(file);
    vlr::tree::RecordTree tree(file);
    change(tree);
    ASSERT_EQ(vlr::pagefile::end_update(file), 0);
    ASSERT_EQ(vlr::pagefile::close_page_file(file), 0);
  }

  // The records whose keys begin with prefix.
  static std::vector<Raw> with_prefix(vlr::tree::RecordTree& tree, const std::string& prefix) {
    std::vector<Raw> found;
    vlr::tree::OwnedRecord at(probe(prefix));
    // A record whose key is exactly the prefix is looked up first, because the walk with
    // next_after only yields keys behind the one given.
    vlr::pagefile::StoredRecord* r = tree.find_exact(*at);
    for (r = r != nullptr ? r : tree.next_after(*at); r != nullptr; r = tree.next_after(*at)) {
      const std::string key(reinterpret_cast<const char*>(r->bytes()), r->key_length);
      // Records come in key order, so the first key without the prefix ends the group.
      if (key.compare(0, prefix.size(), prefix) != 0) break;
      found.push_back({key, std::string(reinterpret_cast<const char*>(r->data()), r->data_length())});
      // The walk goes on from its own copy of the key, not from the record in the tree.
      at.reset(vlr::pagefile::key_copy(*r));
    }
    return found;
  }
  // Makes a record that serves two uses: as a search key, where an OwnedRecord holds it, or as a
  // new record handed to the tree's insert.
  static vlr::pagefile::StoredRecord* probe(const std::string& key, const std::string& data = "") {
    vlr::pagefile::StoredRecord* r = vlr::pagefile::new_record(static_cast<std::uint32_t>(key.size()),
                                           static_cast<std::uint32_t>(data.size()));
    std::memcpy(r->bytes(), key.data(), key.size());
    std::memcpy(r->data(), data.data(), data.size());
    return r;
  }
  // The first of them; the test wants one.
  static Raw first_with_prefix(vlr::tree::RecordTree& tree, const std::string& prefix) {
    std::vector<Raw> found = with_prefix(tree, prefix);
    if (found.empty()) {
      // This marks the test as failed but does not stop it, so something must still be returned.
      ADD_FAILURE() << "no record begins with " << hex(prefix);
      return {prefix, ""};
    }
    return found.front();
  }
  static void erase(vlr::tree::RecordTree& tree, const std::string& key) {
    vlr::tree::OwnedRecord p(probe(key));
    vlr::pagefile::StoredRecord* found = tree.find_exact(*p);
    // A failed assertion leaves only this helper; the caller goes on with its next step.
    ASSERT_NE(found, nullptr);
    // The tree is given the record it found, not the probe, which is only a copy of the key.
    tree.delete_record(found);
  }
  static void replace(vlr::tree::RecordTree& tree, const Raw& record) {
    // The old record goes first because the new one has the same key; its data may have another
    // length.
    erase(tree, record.key);
    tree.insert(probe(record.key, record.data));
  }
  // The entry of `record` in a key of PEOPLE.
  static Raw entry_of(vlr::tree::RecordTree& tree, std::uint8_t key, std::uint32_t record) {
    for (const Raw& e : with_prefix(tree, be32(kPeople) + static_cast<char>(key))) {
      // An entry keeps its record number in one of two places: in the data, or, when the data is
      // empty, in the last four bytes of the key. Both forms must be understood to find the entry
      // of a given record.
      if ((e.data.empty() ? e.key.substr(e.key.size() - 4) : e.data) == be32(record)) return e;
    }
    ADD_FAILURE() << "no entry for record " << record;
    return {};
  }
  // Table number, the data byte and the record number make up the whole key, so as a prefix it
  // matches a single record.
  static std::string data_key(std::uint32_t record) {
    return be32(kPeople) + static_cast<char>(kData) + be32(record);
  }
};

// Each change behind the driver's back is found and named by its table, key
// and record.
TEST_F(TableCheckTest, KeyAndRecordDisagreementsAreNamed) {
  // The intact bytes are put back before every case, so no case sees the damage of the one before.
  const std::string good = slurp(data_);
  struct Case {
    const char* name;
    std::function<void(vlr::tree::RecordTree&)> change;
    std::vector<std::string> expected;  // the lines of the report, in order
  };
  // In the first case one missing entry gives two lines: the record that lacks it, and the stored
  // count of 5 against the 4 entries found.
  const Case cases[] = {
      {"an entry lost", [](vlr::tree::RecordTree& t) { erase(t, entry_of(t, kByName, 3).key); },
       {"table PEOPLE, key BY_NAME, record 3: the record has no entry in the key",
        "table PEOPLE, key BY_NAME: its entry count is 5 but 4 entries were found"}},
      {"an entry with another value",
       [](vlr::tree::RecordTree& t) {
         Raw e = entry_of(t, kById, 4);
         erase(t, e.key);
         // Four bytes of table number and one of key number come before the value, so index 8 is
         // the last byte of the four-byte ID. One entry is removed and one added, so the count
         // still agrees and only the value is reported.
         e.key[8] = 9;  // ID 4 becomes 9
         t.insert(probe(e.key, e.data));
       },
       {"table PEOPLE, key BY_ID, record 4: the entry's value is not the record's"}},
      {"an entry without its record",
       [](vlr::tree::RecordTree& t) {
         Raw e = entry_of(t, kByCity, 5);
         // The key's last four bytes are the record number. The true entry of record 5 stays in
         // place, so the false one makes 6 entries against a count of 5.
         e.key.replace(e.key.size() - 4, 4, be32(99));
         t.insert(probe(e.key, e.data));
       },
       {"table PEOPLE, key BY_CITY, record 99: the entry leads to no data record",
        "table PEOPLE, key BY_CITY: its entry count is 5 but 6 entries were found"}},
      {"a record changed without its keys",
       [](vlr::tree::RecordTree& t) {
         Raw r = first_with_prefix(t, data_key(6));
         // The city lies behind the 4-byte ID and the 20-byte name, at offset 24. The replacement
         // has the length of what it overwrites, so the record keeps its size.
         r.data.replace(24, 8, "Brooklyn");  // CITY
         replace(t, r);
       },
       {"table PEOPLE, key BY_CITY, record 6: the entry's value is not the record's"}},
      {"a record count that is wrong",
       [](vlr::tree::RecordTree& t) {
         // After the metadata byte comes the byte of what is counted, here the data records.
         Raw m = first_with_prefix(t, be32(kPeople) + static_cast<char>(kMetadata) + static_cast<char>(kData));
         // The count is stored with its low byte first, so changing byte 0 turns 5 into 9.
         m.data[0] = 9;
         replace(t, m);
       },
       {"table PEOPLE: its record count is 9 but 5 data records were found"}},
      {"a BLOB whose length is not its pieces'",
       [](vlr::tree::RecordTree& t) {
         // A memo key holds the record number, then the memo's number: 0 is NOTES and 1 is PHOTO.
         // The first piece of a BLOB begins with its length, low byte first, which is what the
         // next line changes.
         Raw piece = first_with_prefix(t, be32(kPeople) + static_cast<char>(kMemo) + be32(2) + '\x01');
         piece.data[0] = 9;
         replace(t, piece);
       },
       {"table PEOPLE, record 2: memo PHOTO: the BLOB's length is 9 but its pieces hold 6 bytes"}},
      {"a memo of no record",
       [](vlr::tree::RecordTree& t) {
         // The two zero bytes at the end are the piece number. They are built by count because a
         // literal of zeros would be read as empty.
         t.insert(probe(be32(kPeople) + static_cast<char>(kMemo) + be32(77) + '\0' + std::string(2, '\0'), "x"));
       },
       {"table PEOPLE, record 77: memo NOTES: the record it belongs to does not exist"}},
      {"records of no table",
       [](vlr::tree::RecordTree& t) { t.insert(probe(be32(100) + static_cast<char>(kData) + be32(3), "?")); },
       {"table #100: 1 records of a table number no name leads to"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    spill(data_, good);
    tamper(c.change);
    ToolRun r = run({"check", data_});
    EXPECT_EQ(r.status, 1);
    std::string expected;
    for (const std::string& line : c.expected) expected += line + "\n";
    // The whole output is compared, so an extra line or another order fails as well.
    EXPECT_EQ(r.out, expected);
  }
}

// What a key's rules or its mark leave without an entry is no problem; an
// entry for a record the key leaves out is.
TEST_F(TableCheckTest, EntriesALeftOutOrMarkedRecordMayLack) {
  const std::string name = folder_ + "/rules.vlr";
  vlr::entry::vlr_library_start();
  {
    program::FileDeclaration d(name + "\\!RULES");
    d.option_bits(kOptionCreate);
    d.field({.label = "ID"});
    d.field({.label = "TAG", .type = host::type::kString, .element_size = 8});
    d.key({.name = "BY_ID", .components = {program::ascending(1)}});
    // Leaves out records whose tag is blank, so a missing entry is correct for them.
    d.key({.name = "BY_TAG", .components = {program::ascending(2)}, .flags = kKeyDuplicates | kKeyOmitEmpty});
    // No change keeps this key up to date, so it lacks entries for all 30 records and must still
    // pass.
    d.key({.name = "LATER", .components = {program::ascending(2)}, .flags = kKeyDuplicates | kKeyOnDemand});
    program::DeclaredFile file(d);
    ASSERT_EQ(file.run(host::Op::kCreate).error, 0);
    ASSERT_EQ(file.run(host::Op::kOpen, {}, {0x42}).error, 0);
    for (std::int32_t id = 1; id <= 30; ++id) {
      std::memcpy(file.record(), &id, 4);
      std::memset(file.record() + 4, ' ', 8);
      if (id % 3 != 0) std::memcpy(file.record() + 4, "tagged", 6);  // every third left out
      // The last ten records are appended, which leaves them out of the keys until a build. BY_TAG
      // therefore covers IDs 1 to 20 without the 6 multiples of 3, which makes 14 entries.
      ASSERT_EQ(file.run(id > 20 ? host::Op::kAppend : host::Op::kAdd).error, 0);
    }
  }
  vlr::entry::vlr_library_end();
  ToolRun r = run({"check", name});
  EXPECT_EQ(r.status, 0) << r.out;

  // An entry for the record of ID 3, whose tag is blank: BY_TAG leaves it
  // out. (Record numbers start at 2, after the table's own number.)
  data_ = name;
  tamper([](vlr::tree::RecordTree& t) {
    // The byte 1 after the table number selects the second key, BY_TAG.
    Raw e = first_with_prefix(t, be32(1) + '\x01');
    // A copy of a good entry is pointed at record 4, which is ID 3. The original stays, so 15
    // entries stand against the count of 14.
    e.key.replace(e.key.size() - 4, 4, be32(4));
    t.insert(probe(e.key, e.data));
  });
  r = run({"check", name});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "table RULES, key BY_TAG, record 4: the record has an entry though the key leaves it out\n"
            "table RULES, key BY_TAG: its entry count is 14 but 15 entries were found\n");
}

TEST_F(TableCheckTest, JsonForScripts) {
  tamper([](vlr::tree::RecordTree& t) { erase(t, entry_of(t, kByName, 3).key); });
  ToolRun r = run({"check", data_, "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("\"status\": \"damaged\""), std::string::npos) << r.out;
  // The lost entry counts as two problems of the table: the record without an entry and the entry
  // count that no longer fits. The records themselves are all still there.
  EXPECT_NE(r.out.find("{\"name\": \"PEOPLE\", \"number\": 1, \"records\": 5, \"problems\": 2}"),
            std::string::npos) << r.out;
  EXPECT_NE(r.out.find("{\"kind\": \"table\", \"table\": \"PEOPLE\", \"key\": \"BY_NAME\", \"record\": 3, "
                       "\"what\": \"the record has no entry in the key\"}"),
            std::string::npos) << r.out;
  spill(data_, "not a data file at all, but long enough to hold a header: " + std::string(600, '.'));
  // With --json a file that is no data file still yields an object on standard output, so a script
  // can read the outcome there.
  r = run({"check", data_, "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("\"status\": \"not a data file\""), std::string::npos) << r.out;
}


// Other processes add and delete records while the check runs, again and
// again: what it reads is always one committed state, never damage.
TEST_F(TableCheckTest, RunsCleanWhileOtherProcessesWrite) {
  constexpr int kWriters = 3;
  // The environment variable allows a longer run; without it the writers work for 3 seconds.
  const char* seconds_text = std::getenv("VLR_CHECK_UNDER_WRITES_SECONDS");
  const int seconds = seconds_text != nullptr ? std::atoi(seconds_text) : 3;
  // Set before the forks, so the writers and the checking loop share one deadline.
  const std::time_t until = std::time(nullptr) + seconds;
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      vlr::entry::vlr_library_start();
      int status = 0;
      {
        program::DeclaredFile people(demo::people_declaration(data_));
        // Leaving by _exit keeps the child out of the test framework it was forked with. Status 3
        // marks a failed open.
        if (people.run(host::Op::kOpen, {}, {0x42}).error != 0) _exit(3);
        // Each writer starts a million apart, at 1000000, 2000000 and 3000000, so their IDs do not
        // meet in the unique key BY_ID unless one of them adds a million records.
        for (std::int32_t id = 1000000 * (w + 1); std::time(nullptr) < until && status == 0; ++id) {
          std::memset(people.record(), ' ', 40);
          std::memcpy(people.record(), &id, 4);
          std::memcpy(people.record() + 4, "writer", 6);
          // The first letter of the city changes with every record, which spreads the new entries
          // over the city key.
          people.record()[24] = static_cast<char>('A' + id % 26);
          if (int error = people.run(host::Op::kAdd).error; error != 0) status = error;
          // Every fourth record is deleted right after it was added, so the checks meet both kinds
          // of change while the table still grows.
          if (int error = id % 4 == 0 ? people.run(host::Op::kDelete).error : 0; error != 0) status = error;
        }
      }
      vlr::entry::vlr_library_end();
      _exit(status);
    }
    writers.push_back(child);
  }
  int runs = 0;
  while (std::time(nullptr) <= until) {
    ToolRun r = run({"check", data_});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // Leaves only the loop, so the writers are still waited for below.
    if (r.status != 0) break;
    ++runs;
  }
  for (pid_t child : writers) {
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a writer's host error";
  }
  // Fewer than three checks during the writing would prove too little.
  EXPECT_GE(runs, 3);
  ToolRun last = run({"check", data_, "--json"});
  EXPECT_EQ(last.status, 0) << last.out;
  // Any count but the sample's 5 shows that the writers did change the table while it was being
  // checked.
  EXPECT_EQ(last.out.find("\"records\": 5,"), std::string::npos) << "the writers added nothing";
}

}  // namespace
