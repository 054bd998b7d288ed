// Key builds through the entry: keys rebuilt from records added without
// key maintenance, marks and resuming, duplicates, filters, run-time keys,
// deferred builds with their events, and a build killed half-way.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "entry/records_testing.h"
#include "host/runtime.h"
#include "pagefile/bytecoding.h"
#include "pagefile/cachesettings.h"
#include "pagefile/fileheader.h"
#include "pagefile/pagefile.h"
#include "pagefile/sharing.h"
#include "platform/falsewarnings.h"
#include "platform/fault.h"
#include "platform/message.h"
#include "program/declare.h"
#include "program/statements.h"
#include "tables/datarecords.h"
#include "tables/keyvalue.h"
#include "tables/metadata.h"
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

constexpr std::intptr_t kReadOnly = 0x40;
using testing::kById;
using testing::kByName;
constexpr int kRunTime = 2;

// What a key holds: its counters and its entries' record numbers in key order.
struct KeyState {
  std::uint32_t count = 0;
  std::uint32_t mark = 0;
  std::vector<std::uint32_t> records;
};

class Build : public testing::RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    platform::take_posted_messages();
  }
  void TearDown() override {
    host::set_event_answer(0);
    RecordsTest::TearDown();
  }

  // The people, and a run-time key without components.
  std::unique_ptr<DeclaredFile> open() const {
    FileDeclaration d = people();
    d.key({.name = "PICK", .components = {}, .flags = kKeyOnDemand | kKeyDuplicates});
    return RecordsTest::open(d);
  }

  // Adds without key maintenance; answers the record number.
  static std::uint32_t append(DeclaredFile& f, std::int32_t id, const std::string& name) {
    fill(f, id, name);
    EXPECT_EQ(f.run(Op::kAppend).error, 0);
    return static_cast<std::uint32_t>(f.run(Op::kRecordNumber).value);
  }
  static std::uint32_t add(DeclaredFile& f, std::int32_t id, const std::string& name) {
    EXPECT_EQ(RecordsTest::add(f, id, name), 0);
    return static_cast<std::uint32_t>(f.run(Op::kRecordNumber).value);
  }
  VLR_BEGIN_GCC_STRING_RESTRICT
  // n records with IDs first..first+n-1, streamed in.
  static std::vector<std::uint32_t> append_many(DeclaredFile& f, std::int32_t first, int n) {
    f.table()->state_word |= host::kStateStreaming;
    std::vector<std::uint32_t> numbers;
    for (int i = 0; i < n; ++i) numbers.push_back(append(f, first + i, "n" + std::to_string((first + i) % 7)));
    f.table()->state_word &= ~host::kStateStreaming;
    EXPECT_EQ(f.run(Op::kFlush).error, 0);
    return numbers;
  }
  VLR_END_GCC_STRING_RESTRICT

  static KeyState key_state(DeclaredFile& f, int k) {
    tables::Table& table = *tables::Table::of(f.table());
    pagefile::PageFile& file = tables::file_of_index(table, k);
    KeyState state;
    tree::RecordTree tree(file);
    if (pagefile::StoredRecord* meta = tree.find_exact(*tables::metadata_record(table.number(), k))) {
      state.count = pagefile::get32(meta->data() + tables::kMetadataCountAt);
      state.mark = pagefile::get32(meta->data() + tables::kMetadataSecondAt);
    }
    for (pagefile::StoredRecord* entry = tables::find_kind(table, k, tables::Search::kForward); entry != nullptr;
         entry = tables::find_near(file, *entry, tables::Search::kForward)) {
      state.records.push_back(tables::entry_record_number(*entry));
    }
    (void)pagefile::end_access(file);
    return state;
  }

  static void set_full_build(DeclaredFile& f) { f.table()->state_flags |= tables::kTableFullBuild; }
  static void request_events(DeclaredFile& f, std::uint16_t granularity = 1) {
    f.table()->state_word |= host::kStateEventBuilds;
    f.table()->progress_granularity = granularity;
  }

};

std::vector<std::uint32_t> sorted(std::vector<std::uint32_t> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// What the table check finds wrong in the data file at path.
std::vector<std::string> table_problems(const std::filesystem::path& path) {
  pagefile::PageFile file;
  if (tree::open_for_check(file, path.c_str(), nullptr) != 0) return {"the file does not open for a check"};
  std::vector<std::string> problems;
  for (const tables::TableProblem& problem : tables::check_tables(file).problems) problems.push_back(describe(problem));
  (void)pagefile::end_access(file);
  (void)pagefile::close_page_file(file);
  return problems;
}

TEST_F(Build, AppendedRecordsGetTheirEntriesAndTheMarksGo) {
  auto f = open();
  const std::uint32_t first = add(*f, 5, "e");
  std::vector<std::uint32_t> numbers = append_many(*f, 1, 4);
  EXPECT_EQ(key_state(*f, kById).mark, numbers[0]);
  EXPECT_EQ(key_state(*f, kByName).mark, numbers[0]);
  EXPECT_EQ(f->run(Op::kBuildAll).error, 0);
  numbers.push_back(first);
  for (int k : {kById, kByName}) {
    KeyState state = key_state(*f, k);
    EXPECT_EQ(state.mark, 0u) << k;
    EXPECT_EQ(state.count, 5u) << k;
    EXPECT_EQ(sorted(state.records), sorted(numbers)) << k;
  }
  // In key order through the entry.
  f->run_on_key(Op::kSetKey, kById);
  std::vector<std::int32_t> ids;
  while (f->run(Op::kNext).error == 0) ids.push_back(*reinterpret_cast<std::int32_t*>(f->record()));
  EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(table_problems(folder_ / "people.VLR"), std::vector<std::string>{});
}

// The build keeps few clean pages while it runs; the file's cache has its
// own settings again afterwards.
TEST_F(Build, TheFileKeepsItsCacheSettings) {
  auto f = open();
  append_many(*f, 1, 50);
  pagefile::PageFile& file = tables::Table::of(f->table())->file();
  const pagefile::CacheSettings before = file.cache().settings();
  EXPECT_EQ(f->run_on_key(Op::kBuildKey, kByName).error, 0);
  EXPECT_EQ(file.cache().settings().clean_ceiling, before.clean_ceiling);
  EXPECT_EQ(file.cache().settings().clean_floor, before.clean_floor);
}

TEST_F(Build, ACompleteKeyIsLeftAlone) {
  auto f = open();
  add(*f, 1, "a");
  add(*f, 2, "b");
  // An entry taken out behind the driver's back stays out: a mark of 0 says
  // there is nothing to build.
  {
    tables::Table& table = *tables::Table::of(f->table());
    pagefile::begin_update(table.file());
    tree::RecordTree tree(table.file());
    tree.delete_record(tables::find_kind(table, kById, tables::Search::kForward));
    EXPECT_EQ(pagefile::end_update(table.file()), 0);
  }
  EXPECT_EQ(f->run_on_key(Op::kBuildKey, kById).error, 0);
  EXPECT_EQ(key_state(*f, kById).records.size(), 1u);
  // The full-build option rebuilds it from record 1.
  set_full_build(*f);
  EXPECT_EQ(f->run_on_key(Op::kBuildKey, kById).error, 0);
  EXPECT_EQ(key_state(*f, kById).records.size(), 2u);
  EXPECT_EQ(f->table()->state_flags & tables::kTableFullBuild, 0) << "a build switches the option off";
}

TEST_F(Build, ABuildStartsAtTheMark) {
  auto f = open();
  std::vector<std::uint32_t> numbers;
  for (int i = 0; i < 90; ++i) numbers.push_back(add(*f, i, "x"));
  std::vector<std::uint32_t> appended = append_many(*f, 90, 10);
  // A record below the mark that lost its entry is not looked at.
  {
    tables::Table& table = *tables::Table::of(f->table());
    pagefile::begin_update(table.file());
    tree::RecordTree(table.file()).delete_record(tables::find_kind(table, kById, tables::Search::kForward));
    EXPECT_EQ(tables::count_add(table, kById, -1), 89u);
    EXPECT_EQ(pagefile::end_update(table.file()), 0);
  }
  EXPECT_EQ(key_state(*f, kById).mark, appended[0]);
  EXPECT_EQ(f->run_on_key(Op::kBuildKey, kById).error, 0);
  KeyState state = key_state(*f, kById);
  EXPECT_EQ(state.mark, 0u);
  EXPECT_EQ(state.count, 99u);
  std::vector<std::uint32_t> expected(numbers.begin() + 1, numbers.end());
  expected.insert(expected.end(), appended.begin(), appended.end());
  EXPECT_EQ(state.records, expected);
  EXPECT_EQ(f->run_on_key(Op::kRecordsInKey, kById).value, 99);
}

TEST_F(Build, DuplicatesInAUniqueKeyAreRefusedAndMarked) {
  auto f = open();
  f->table()->state_word |= host::kStateStreaming;
  const std::uint32_t b = append(*f, 2, "b");
  const std::uint32_t a_low = append(*f, 1, "a");
  const std::uint32_t c = append(*f, 3, "c");
  const std::uint32_t a_high = append(*f, 1, "a2");
  const std::uint32_t a_third = append(*f, 1, "a3");
  f->table()->state_word &= ~host::kStateStreaming;
  EXPECT_EQ(f->run_on_key(Op::kBuildKey, kById).error, 40);
  KeyState state = key_state(*f, kById);
  EXPECT_EQ(state.records, (std::vector<std::uint32_t>{a_low, b, c}));
  EXPECT_EQ(state.count, 3u);
  EXPECT_EQ(state.mark, a_high);
  EXPECT_LT(a_high, a_third);
  // The key with duplicates took every record.
  EXPECT_EQ(f->run_on_key(Op::kBuildKey, kByName).error, 0);
  EXPECT_EQ(key_state(*f, kByName).count, 5u);
  // Once the duplicate is gone the build completes the key.
  EXPECT_EQ(f->run(Op::kGetByNumber, {}, {static_cast<std::intptr_t>(a_high)}).error, 0);
  EXPECT_EQ(f->run(Op::kDelete).error, 0);
  EXPECT_EQ(f->run(Op::kGetByNumber, {}, {static_cast<std::intptr_t>(a_third)}).error, 0);
  EXPECT_EQ(f->run(Op::kDelete).error, 0);
  EXPECT_EQ(f->run_on_key(Op::kBuildKey, kById).error, 0);
  EXPECT_EQ(key_state(*f, kById).mark, 0u);
}

TEST_F(Build, FullBuildLeavesOneEntryPerRecord) {
  auto f = open();
  for (int i = 0; i < 20; ++i) add(*f, i, "same");
  set_full_build(*f);
  EXPECT_EQ(f->run(Op::kBuildAll).error, 0);
  for (int k : {kById, kByName}) {
    KeyState state = key_state(*f, k);
    EXPECT_EQ(state.count, 20u);
    EXPECT_EQ(state.records.size(), 20u);
    EXPECT_EQ(state.mark, 0u);
  }
}

TEST_F(Build, RunTimeKeysGetComponentsAndAFilter) {
  auto f = open();
  for (int i = 1; i <= 10; ++i) add(*f, i, i % 2 == 0 ? "even" : "odd");
  struct Case {
    const char* definition;
    const char* filter;
    int error;
    std::size_t entries;
  };
  const Case cases[] = {
      {"NAME,-ID", "", 0, 10},
      {"ID", "NAME = 'even' AND ID > 4", 0, 3},
      {"ID", "ID > 100", 0, 0},
      {"ID", "NOPE = 1", 76, 0},
      {"ID", "ID >", 76, 0},
      {"NOPE", "", 76, 0},
      {"", "", 76, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.definition) + " / " + c.filter);
    EXPECT_EQ(f->run_on_key(Op::kBuildKeyWithTexts, kRunTime, {c.definition, c.filter}).error, c.error);
    KeyState state = key_state(*f, kRunTime);
    if (c.error != 0) continue;
    EXPECT_EQ(state.records.size(), c.entries);
    EXPECT_EQ(state.count, c.entries);
    EXPECT_EQ(state.mark, 0u) << "a run-time key's mark is not written";
  }
  // Built fresh each time: descending IDs within each name.
  EXPECT_EQ(f->run_on_key(Op::kBuildKeyWithText, kRunTime, {"NAME, -ID"}).error, 0);
  f->run_on_key(Op::kSetKey, kRunTime);
  std::vector<std::int32_t> ids;
  while (f->run(Op::kNext).error == 0) ids.push_back(*reinterpret_cast<std::int32_t*>(f->record()));
  EXPECT_EQ(ids, (std::vector<std::int32_t>{10, 8, 6, 4, 2, 9, 7, 5, 3, 1}));
  // The data file itself is unchanged by a run-time key.
  EXPECT_EQ(key_state(*f, kById).count, 10u);
}

TEST_F(Build, AFilterThatTakesNoRecordLeavesTheKeyEmptyAndComplete) {
  auto f = open();
  for (int i = 1; i <= 5; ++i) add(*f, i, "a");
  append_many(*f, 6, 3);
  set_full_build(*f);
  EXPECT_EQ(f->run_on_key(Op::kBuildKeyWithTexts, kByName, {"NAME", "ID > 1000"}).error, 0);
  KeyState state = key_state(*f, kByName);
  EXPECT_TRUE(state.records.empty());
  EXPECT_EQ(state.count, 0u);
  EXPECT_EQ(state.mark, 0u);
}

TEST_F(Build, TheProgramsRecordSurvivesABuild) {
  auto f = open();
  add(*f, 1, "one");
  append_many(*f, 2, 50);
  ASSERT_EQ(f->run(Op::kGetByNumber, {}, {f->run(Op::kRecordNumber).value}).error, 0);
  fill(*f, 7, "changed, not written");
  const std::vector<std::uint8_t> before(f->record(), f->record() + 24);
  EXPECT_EQ(f->run(Op::kBuildAll).error, 0);
  EXPECT_EQ(std::vector<std::uint8_t>(f->record(), f->record() + 24), before);
}

TEST_F(Build, RefusalsAndTablesNotOpen) {
  auto f = open();
  append_many(*f, 1, 3);
  ASSERT_EQ(f->run(Op::kClose).error, 0);
  ASSERT_EQ(f->run(Op::kOpen, {}, {kReadOnly}).error, 0);
  EXPECT_EQ(f->run(Op::kBuildAll).error, 5);
  EXPECT_EQ(f->run_on_key(Op::kBuildKey, kById).error, 5);
  EXPECT_EQ(f->run(Op::kClose).error, 0);
  // A closed table is opened for the build and closed again.
  EXPECT_EQ(f->run_on_key(Op::kBuildKey, kById).error, 0);
  EXPECT_EQ(f->table()->state_flags & tables::kTableOpen, 0);
  EXPECT_EQ(f->run(Op::kOpen, {}, {testing::kShared}).error, 0);
  EXPECT_EQ(key_state(*f, kById).count, 3u);
  EXPECT_EQ(key_state(*f, kByName).mark, key_state(*f, kById).records.front());
  // A run-time key without components has nothing to build.
  EXPECT_EQ(f->run_on_key(Op::kBuildKey, kRunTime).error, 0);
  EXPECT_EQ(key_state(*f, kRunTime).records.size(), 0u);
}

TEST_F(Build, BuildAndTrimCutsTheFile) {
  auto f = open();
  append_many(*f, 1, 300);
  EXPECT_EQ(f->run(Op::kBuildAndTrim).error, 0);
  EXPECT_EQ(key_state(*f, kById).count, 300u);
  const auto length = static_cast<std::uint64_t>(f->run(Op::kFileLength).value);
  EXPECT_EQ(std::filesystem::file_size(folder_ / "people.VLR"), length);
}

// What the host saw of an event-driven build.
struct Seen {
  std::vector<int> events;
  std::vector<int> percentages;  // at each progress event
};

TEST_F(Build, ADeferredBuildRunsOnContinueWithEvents) {
  auto f = open();
  append_many(*f, 1, 1000);
  add(*f, 1, "again");  // BY_ID's build will refuse it
  request_events(*f);
  EXPECT_EQ(f->run_on_key(Op::kBuildKey, kById).error, 0) << "the build's error comes with continue_build";
  EXPECT_EQ(f->table()->state_word & host::kStateEventBuilds, 0u);
  EXPECT_EQ(key_state(*f, kById).records.size(), 1u) << "nothing built yet";
  std::vector<platform::PostedMessage> posted = platform::take_posted_messages();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].window, Wsl$GetActiveWindow());
  EXPECT_EQ(posted[0].message, host::kMessageContinueBuild);
  EXPECT_EQ(posted[0].lparam, reinterpret_cast<std::intptr_t>(f->fcb()));

  Seen seen;
  host::OpenTable* table = f->table();
  host::ScopedEventHandler handler([&](int event, std::intptr_t) {
    seen.events.push_back(event);
    if (event == host::kEventBuildProgress) seen.percentages.push_back(table->progress_percentage);
    EXPECT_NE(table->state_word & host::kStateOpen, 0u) << "the file counts as open during an event";
    return 0;
  });
  EXPECT_EQ(f->run(Op::kContinueBuild).error, 40);
  EXPECT_EQ(key_state(*f, kById).records.size(), 1000u);
  // A report after every 128th record of the 1000 read, then the end.
  ASSERT_EQ(seen.events.size(), 8u);
  EXPECT_EQ(seen.events.back(), host::kEventBuildDone);
  EXPECT_TRUE(std::is_sorted(seen.percentages.begin(), seen.percentages.end()));
  EXPECT_GT(seen.percentages.front(), 0);
  EXPECT_LE(seen.percentages.back(), 100);
  EXPECT_EQ(f->table()->state_word & host::kStateBuildRunning, 0u);
  // The request was used up.
  seen.events.clear();
  EXPECT_EQ(f->run(Op::kContinueBuild).error, 0);
  EXPECT_TRUE(seen.events.empty());
}

TEST_F(Build, EveryKeyOfADeferredBuildAllHasItsShareOfTheProgress) {
  auto f = open();
  append_many(*f, 1, 600);
  request_events(*f);
  EXPECT_EQ(f->run(Op::kBuildAll).error, 0);
  EXPECT_TRUE(host::take_build_request(f->fcb()));
  Seen seen;
  host::OpenTable* table = f->table();
  host::ScopedEventHandler handler([&](int event, std::intptr_t) {
    seen.events.push_back(event);
    if (event == host::kEventBuildProgress) seen.percentages.push_back(table->progress_percentage);
    return 0;
  });
  EXPECT_EQ(f->run(Op::kContinueBuild).error, 0);
  // Two keys, four reports each: the first in 0..50, the second in 50..100.
  ASSERT_EQ(seen.percentages.size(), 8u);
  EXPECT_LE(seen.percentages[3], 50);
  EXPECT_GE(seen.percentages[4], 50);
  EXPECT_LE(seen.percentages[7], 100);
  EXPECT_EQ(std::count(seen.events.begin(), seen.events.end(), host::kEventBuildDone), 1);
  EXPECT_EQ(key_state(*f, kByName).count, 600u);
}

TEST_F(Build, AStopAtAProgressEventLeavesTheKeyMarkedFromItsStart) {
  auto f = open();
  add(*f, 0, "first");
  std::vector<std::uint32_t> numbers = append_many(*f, 1, 500);
  request_events(*f);
  EXPECT_EQ(f->run_on_key(Op::kBuildKey, kById).error, 0);
  int reports = 0;
  host::ScopedEventHandler handler([&](int event, std::intptr_t) {
    return event == host::kEventBuildProgress && ++reports == 2 ? 1 : 0;
  });
  EXPECT_EQ(f->run(Op::kContinueBuild).error, 93);
  KeyState state = key_state(*f, kById);
  EXPECT_EQ(state.mark, numbers[0]);
  EXPECT_EQ(state.records.size(), 1u) << "no entry of a stopped pass goes in";
  EXPECT_EQ(state.count, 1u);
  // A stop answered to the completion event turns success into 93 too.
  request_events(*f);
  EXPECT_EQ(f->run_on_key(Op::kBuildKey, kById).error, 0);
  host::ScopedEventHandler at_end([](int event, std::intptr_t) { return event == host::kEventBuildDone ? 1 : 0; });
  EXPECT_EQ(f->run(Op::kContinueBuild).error, 93);
  EXPECT_EQ(key_state(*f, kById).mark, 0u);
}

TEST_F(Build, TheHostLettingTheFileGoDuringAnEventEndsTheBuild) {
  auto f = open();
  append_many(*f, 1, 400);
  for (Op host_does : {Op::kClose, Op::kDetach}) {
    SCOPED_TRACE(host::operation_name(host_does));
    if (f->table() == nullptr || (f->table()->state_flags & tables::kTableOpen) == 0) {
      ASSERT_EQ(f->run(Op::kOpen, {}, {testing::kShared}).error, 0);
    }
    request_events(*f);
    EXPECT_EQ(f->run_on_key(Op::kBuildKey, kByName).error, 0);
    bool let_go = false;
    host::ScopedEventHandler handler([&](int event, std::intptr_t) {
      if (event == host::kEventBuildProgress && !let_go) {
        let_go = true;
        (void)program::run_operation(host_does, f->fcb(), {0});
      }
      return 0;
    });
    program::Result result = f->run(Op::kContinueBuild);
    EXPECT_TRUE(let_go);
    // The trap tells the host the build ended with 90 while the file still
    // has driver state; the call itself reports nothing more.
    EXPECT_EQ(result.error, host_does == Op::kClose ? 90 : 0);
    EXPECT_EQ(result.value, 0);
    ASSERT_NE(f->table(), nullptr) << "continue_build leaves the file with driver state";
    EXPECT_EQ(f->table()->state_word & host::kStateBuildRunning, 0u);
    EXPECT_EQ(+f->table()->pending_corruption, 0);
  }
  // The file works on as ever.
  ASSERT_EQ(f->run(Op::kOpen, {}, {testing::kShared}).error, 0);
  EXPECT_EQ(f->run_on_key(Op::kBuildKey, kByName).error, 0);
  EXPECT_EQ(key_state(*f, kByName).count, 400u);
}

TEST_F(Build, DeferredTextsWaitForTheBuild) {
  auto f = open();
  add(*f, 1, "a");
  request_events(*f);
  EXPECT_EQ(f->run_on_key(Op::kBuildKeyWithText, kRunTime, {""}).error, 0);
  EXPECT_EQ(f->run(Op::kContinueBuild).error, 76);
  request_events(*f);
  EXPECT_EQ(f->run_on_key(Op::kBuildKeyWithTexts, kRunTime, {"ID", "ID = 1"}).error, 0);
  ASSERT_NE(+f->table()->deferred_text1, nullptr);
  EXPECT_STREQ(f->table()->deferred_text1, "ID = 1");
  EXPECT_STREQ(f->table()->deferred_text2, "ID");
  EXPECT_EQ(f->run(Op::kContinueBuild).error, 0);
  EXPECT_EQ(key_state(*f, kRunTime).count, 1u);
  EXPECT_EQ(+f->table()->deferred_text1, nullptr);
}

// The change counter in the header on disk, read without any lock.
std::int32_t change_counter_on_disk(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  char bytes[28] = {};
  in.read(bytes, sizeof bytes);
  std::int32_t counter;
  std::memcpy(&counter, bytes + 24, 4);
  return counter;
}

TEST_F(Build, AKilledBuildResumesFromTheMark) {
  constexpr int kRecords = 150000;
  std::vector<std::uint32_t> numbers;
  {
    auto f = open();
    numbers = append_many(*f, 1, kRecords);
  }
  const std::filesystem::path path = folder_ / "people.VLR";
  const std::int32_t before = change_counter_on_disk(path);
  const pid_t child = fork();
  if (child == 0) {
    auto f = open();
    // The commit rule of old, every 400 changed pages, is still to be had.
    pagefile::PageFile& file = tables::file_of_index(*tables::Table::of(f->table()), kByName);
    pagefile::CacheSettings settings = file.cache().settings();
    settings.build_commit_pages = 400;
    file.cache().set_settings(settings);
    f->run_on_key(Op::kBuildKey, kByName);
    _exit(0);
  }
  // The first commit of the build's entries is on disk: the child dies now.
  bool running = true;
  while (running && change_counter_on_disk(path) == before) running = waitpid(child, nullptr, WNOHANG) == 0;
  ASSERT_TRUE(running) << "the build ended before it could be killed";
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));

  // Every entry in place is right, and the mark covers the ones missing.
  EXPECT_EQ(table_problems(path), std::vector<std::string>{});
  auto f = open();
  KeyState cut = key_state(*f, kByName);
  EXPECT_EQ(cut.mark, numbers[0]) << "marked incomplete from the pass's start";
  EXPECT_GT(cut.records.size(), 0u);
  EXPECT_LT(cut.records.size(), numbers.size());
  EXPECT_EQ(cut.count, cut.records.size());
  EXPECT_EQ(f->run_on_key(Op::kBuildKey, kByName).error, 0);
  KeyState whole = key_state(*f, kByName);
  EXPECT_EQ(whole.mark, 0u);
  EXPECT_EQ(whole.count, numbers.size());
  EXPECT_EQ(sorted(whole.records), numbers) << "every data record once in the key";
  EXPECT_EQ(table_problems(path), std::vector<std::string>{});
}

// The bytes of the file at path but for the header's change counter, which
// counts the commits of each process its own way: the first commit of a
// process raises it by two, the ones after by one.
std::string bytes_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
  if (bytes.size() >= pagefile::kChangeCounterAt + 4) bytes.replace(pagefile::kChangeCounterAt, 4, 4, '\0');
  return bytes;
}

void put_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A build ended right after any one of its commits (before the next
// commit's first flush) and run again leaves byte for byte the file of a
// build that ran through, the change counter aside: the second run finds the
// entries in place, goes on where the first stood and commits where it
// would have. A text key with
// a descending component, committed every few pages.
TEST_F(Build, ABuildEndedAfterAnyCommitResumesToTheSameFile) {
  constexpr std::uint32_t kCommitPages = 12;
  constexpr int kNameDown = 2;
  FileDeclaration d = people();
  d.key({.name = "NAME_DOWN", .components = {program::descending(2), program::ascending(1)}});
  std::uint32_t first = 0;
  {
    auto f = RecordsTest::open(d);
    first = append_many(*f, 1, 6000).front();
  }
  const std::filesystem::path path = folder_ / "people.VLR";
  std::ifstream in(path, std::ios::binary);
  const std::string loaded(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
  // Builds the key, with the plan armed once the table is open; answers the
  // flushes the build made.
  auto build = [&](const platform::fault::Plan& plan) {
    auto f = RecordsTest::open(d);
    pagefile::PageFile& file = tables::file_of_index(*tables::Table::of(f->table()), kNameDown);
    pagefile::CacheSettings settings = file.cache().settings();
    settings.build_commit_pages = kCommitPages;
    file.cache().set_settings(settings);
    platform::fault::set_plan(plan);
    EXPECT_EQ(f->run_on_key(Op::kBuildKey, kNameDown).error, 0);
    const std::int64_t flushes = platform::fault::flushes_seen();
    platform::fault::clear();
    return flushes;
  };
  const std::int64_t flushes = build({});
  const std::string whole = bytes_of(path);
  const std::int64_t commits = flushes / 4;
  ASSERT_GE(commits, 4) << "the build commits several times";
  for (std::int64_t k = 0; k < commits; ++k) {
    SCOPED_TRACE(k);
    put_bytes(path, loaded);
    const pid_t child = fork();
    if (child == 0) {
      build({.crash_at_flush = 4 * k + 1});
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), platform::fault::kCrashExitCode);
    if (k > 0) {
      auto f = RecordsTest::open(d);
      const KeyState cut = key_state(*f, kNameDown);
      EXPECT_EQ(cut.mark, first) << "marked incomplete from the pass's start";
      EXPECT_GT(cut.records.size(), 0u);
    }
    build({});
    EXPECT_TRUE(bytes_of(path) == whole) << "the resumed build left another file";
  }
}

}  // namespace
}  // namespace vlr::entry
