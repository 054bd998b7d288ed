#include "tables/driverstrings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/queues.h"
#include "pagefile/commitgroup.h"
#include "tables/lifecycle.h"
#include "tables/metadata.h"
#include "tables/tables_testing.h"

namespace vlr::tables {
namespace {

using host::HostError;
using table_testing::TestTable;

constexpr unsigned kReadWrite = 0x42;
constexpr std::int32_t kLength = 8;

class DriverStrings : public ::testing::Test {
 protected:
  void SetUp() override { pagefile::set_group_tcf(""); }
  void TearDown() override { pagefile::set_group_tcf(""); }

  // The table's name follows the file's path after "\!", so tables made with different names share
  // the data file db.
  std::string name(const std::string& table) { return folder_.file("db") + "\\!" + table; }

  // The answer, the call expected to succeed.
  std::string send(TestTable& table, const std::string& text) {
    std::string answer;
    EXPECT_EQ(answer_driver_string(*table.get(), text, answer), HostError::kNone) << text;
    return answer;
  }

  // A data file holding the tables named.
  void create(const std::vector<std::string>& tables) {
    for (const std::string& t : tables) {
      TestTable table(name(t), kLength);
      // A failed ASSERT leaves only this helper; the test that called it goes on.
      ASSERT_EQ(create_table(table.get()), HostError::kNone);
    }
  }

  table_testing::Folder folder_;
};

TEST_F(DriverStrings, TcfAnswersTheNameInForceBeforeTheChange) {
  TestTable t(name("A"), kLength);
  EXPECT_EQ(send(t, "TCF=C:\\X\\T.TCF"), "");
  EXPECT_EQ(pagefile::commit_group().tcf_name, "C:\\X\\T.TCF");
  EXPECT_EQ(send(t, "TCF"), "C:\\X\\T.TCF");
  // A substring test: the text may hold more around it, and changes nothing
  // without "=" right after.
  EXPECT_EQ(send(t, "XTCFY"), "C:\\X\\T.TCF");
  EXPECT_EQ(send(t, "TCF="), "C:\\X\\T.TCF");
  EXPECT_EQ(pagefile::commit_group().tcf_name, "");
  EXPECT_EQ(send(t, "tcf=lower"), "");  // the match is exact: not a TCF string
  EXPECT_EQ(pagefile::commit_group().tcf_name, "");
}

TEST_F(DriverStrings, FullBuildAnswersAndSetsTheOption) {
  TestTable t(name("A"), kLength);
  struct Step {
    const char* text;
    const char* answer;
    bool on_after;
  };
  // The steps run in order on one block, so each answer is the state the step before left.
  // "FULLBUILD=o" is not ON and turns the option off; "FULLBUILDX" has no equals sign after the
  // word and only reads.
  const Step steps[] = {
      {"fullbuild=on", "OFF", true}, {"FULLBUILD", "ON", true},  {"FULLBUILD=off", "ON", false},
      {"FullBuild=On", "OFF", true}, {"FULLBUILD=o", "ON", false}, {"FULLBUILDX", "OFF", false},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(send(t, s.text), s.answer) << s.text;
    EXPECT_EQ((t->state_flags & kTableFullBuild) != 0, s.on_after) << s.text;
  }
}

TEST_F(DriverStrings, FlagsReadAndSetTheMetadataOfAnOpenTable) {
  create({"A"});
  TestTable t(name("A"), kLength);
  EXPECT_EQ(send(t, "FLAGS=42"), "");  // not open: no effect
  ASSERT_EQ(open_operation(t.get(), kReadWrite), HostError::kNone);
  // The answer 0 also shows that the 42 sent while the table was closed was not kept.
  EXPECT_EQ(send(t, "FLAGS=42"), "0");
  EXPECT_EQ(send(t, "flags"), "42");
  EXPECT_EQ(send(t, "FLAGS=-1"), "42");
  // Stored as an unsigned word, answered as a signed number.
  EXPECT_EQ(second_get(t.state(), kTableIndex), 0xFFFFFFFFu);
  EXPECT_EQ(send(t, "FLAGS"), "-1");
  ASSERT_EQ(close_table(t.get()), HostError::kNone);
  // The value was committed with the file.
  ASSERT_EQ(open_operation(t.get(), kReadWrite), HostError::kNone);
  EXPECT_EQ(send(t, "FLAGS"), "-1");
}

TEST_F(DriverStrings, NamesFollowEachOtherInByteOrder) {
  // Created in the order B, A, so that the order of the answers cannot come from the order of
  // creation.
  create({"B", "A"});
  TestTable t(name("A"), kLength);
  EXPECT_EQ(send(t, "PNM="), "");  // not open: no effect
  ASSERT_EQ(open_operation(t.get(), kReadWrite), HostError::kNone);
  EXPECT_EQ(send(t, "PNM="), "A");
  EXPECT_EQ(send(t, "PNM=A"), "B");
  EXPECT_EQ(send(t, "PNM=B"), "");
  // No table is called AA; the walk goes on from where that name would sort, between A and B.
  EXPECT_EQ(send(t, "PNM=AA"), "B");
}

TEST_F(DriverStrings, AnyOtherTextAnswersNothingAndChangesNothing) {
  create({"A"});
  TestTable t(name("A"), kLength);
  ASSERT_EQ(open_operation(t.get(), kReadWrite), HostError::kNone);
  const std::uint16_t flags = t->state_flags;
  for (const char* text : {"", "REGISTERED", "FLAG", "PNM", "FULL BUILD=ON", "T C F"}) {
    EXPECT_EQ(send(t, text), "") << text;
  }
  EXPECT_EQ(+t->state_flags, flags);
  EXPECT_EQ(pagefile::commit_group().tcf_name, "");
}

TEST_F(DriverStrings, NameQueueGetsEveryTableOpenOrNot) {
  create({"C", "A", "B"});
  host::Queue queue(20);
  // This block names the data file alone, without a table, because the walk over a closed table
  // hands the block's file name straight to the open.
  TestTable closed(folder_.file("db.VLR"), kLength);
  EXPECT_EQ(send(closed, "PNMQ=" + queue.address_text()), "");
  EXPECT_EQ(queue.entries(), (std::vector<std::string>{"A", "B", "C"}));

  TestTable open(name("B"), kLength);
  ASSERT_EQ(open_operation(open.get(), kReadWrite), HostError::kNone);
  host::Queue short_names(2);  // each name cut to what the record holds
  EXPECT_EQ(send(open, "PNMQ=" + short_names.address_text()), "");
  EXPECT_EQ(short_names.entries(), (std::vector<std::string>{"A", "B", "C"}));
}

// The queue's address comes from a text: a number that names no live queue
// is refused and nothing is written anywhere.
TEST_F(DriverStrings, NameQueueRefusesNumbersThatNameNoQueue) {
  create({"A"});
  TestTable t(folder_.file("db.VLR"), kLength);
  std::string freed;
  {
    // The queue ends with this block while its address text lives on, which gives a number that
    // was valid once.
    host::Queue gone(20);
    freed = gone.address_text();
  }
  // Readable memory that is no queue. It starts as zeros, so a write through its address would
  // show in the comparison at the end.
  char not_a_queue[64] = {};
  const std::string stack_address = std::to_string(reinterpret_cast<std::uintptr_t>(not_a_queue));
  for (const std::string& number : {freed, stack_address, std::string("0"), std::string(""),
                                    std::string("12x"), std::string("-5")}) {
    // Starts with a text so that the test sees the answer being cleared on refusal.
    std::string answer = "unchanged";
    EXPECT_EQ(answer_driver_string(*t.get(), "PNMQ=" + number, answer), HostError::kAccessDenied)
        << number;
    EXPECT_EQ(answer, "");
  }
  EXPECT_EQ(std::string(not_a_queue, sizeof not_a_queue), std::string(sizeof not_a_queue, '\0'));
}

}  // namespace
}  // namespace vlr::tables
