// Tables through the library on real files: records added, read, walked in
// every order, rewritten and erased; typed fields, memos and BLOBs; holds,
// watches and the table lock between processes; transactions.
#include "vellanor/vellanor.h"

#include <gtest/gtest.h>

#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "api/api_testing.h"
#include "platform/scratch_folder_testing.h"

namespace vlr::api {
namespace {

using namespace std::chrono_literals;
using api::testing::error_number;
using api::testing::Peer;

// BY_ID is the one key here without the duplicates flag, so a refused duplicate in PEOPLE can come
// from no other key. BY_CITY mixes an ascending text with a descending date, which reverses what
// "lowest" and "highest" mean for its second component. One memo and one BLOB are declared because
// State::take_record_into and give_record move the two kinds by different routes: a memo through a
// fixed buffer padded with spaces, a BLOB through operations of its own.
const char* const kPeople = R"({
  "fields": [
    {"name": "ID", "type": "LONG"},
    {"name": "NAME", "type": "STRING", "size": 20},
    {"name": "CITY", "type": "CSTRING", "size": 12},
    {"name": "BORN", "type": "DATE"}
  ],
  "memos": [{"name": "NOTES", "type": "MEMO", "size": 100},
            {"name": "PHOTO", "type": "BLOB", "binary": true}],
  "keys": [
    {"name": "BY_ID", "components": [{"field": "ID"}]},
    {"name": "BY_NAME", "components": [{"field": "NAME"}], "flags": ["duplicates", "case_insensitive"]},
    {"name": "BY_CITY", "components": [{"field": "CITY"}, {"field": "BORN", "descending": true}],
     "flags": ["duplicates"]}
  ]
})";

// A plain aggregate, so that kPersons can list its rows as braces. The texts are string literals,
// and nothing here has to own them.
struct Person {
  int id;
  const char* name;
  const char* city;
  // The date as the decimal number year, month, day: 18151210 is 10 December 1815. A DATE field
  // takes that integer directly.
  int born;
};

// The expected lists in the tests follow from these rows. BY_NAME, case aside, runs 1, 2, 5, 4, 3;
// with case counted the capitals would come first and give 1, 5, 3, 2, 4. BY_CITY runs 4, then 2
// and 1 for London, then 5 and 3 for New York, the later born first within a city. Changing a
// name, city or date here shifts those lists.
const Person kPersons[] = {
    {1, "Ada", "London", 18151210},  {2, "alan", "London", 19120623}, {3, "Grace", "New York", 19061209},
    {4, "edsger", "Eindhoven", 19300511}, {5, "Barbara", "New York", 19391120},
};

// GoogleTest builds a new fixture object for each test, so each one gets its own folder_ and may
// reuse the same file names without meeting what another test wrote.
class Tables : public ::testing::Test {
 protected:
  platform::testing::ScratchFolder folder_;

  std::string path() const { return folder_.file("people"); }

  // The file with PEOPLE filled, closed again.
  void make_people() {
    // The handles are locals, so they are gone when the function returns, and a test that opens
    // the path afterwards reads the definition back from the file instead of using the schema
    // given here.
    File file = File::open(path(), {.create = true});
    Table people = file.create("PEOPLE", Schema::from_json(kPeople));
    for (const Person& p : kPersons) {
      Record r = people.new_record();
      r["ID"] = p.id;
      r["NAME"] = p.name;
      r["CITY"] = p.city;
      r["BORN"] = p.born;
      r["NOTES"] = std::string("notes of ") + p.name;
      // The length 5 is given because the literal holds a zero byte, at which a conversion from a
      // plain C string would stop. With "Grace" appended the BLOB is 10 bytes long, and the zero
      // has to survive the way to the file and back.
      r["PHOTO"] = Value::bytes(std::string("\x89PNG\0", 5) + p.name);
      people.add(r);
    }
  }

  // Walks the range to its end and keeps the ID values in the order they came, so one comparison
  // checks the order, the start, the end and that nothing is yielded twice.
  static std::vector<int> ids(const Range& range) {
    std::vector<int> out;
    for (const Record& r : range) out.push_back(static_cast<int>(r["ID"].as_int()));
    return out;
  }
};

// A start value is inclusive in both directions: from(3) gives 3, 4, 5 forward and 3, 2, 1
// backward. The table is also asked for as "people" and one key as "by_name", though both were
// created in capitals.
TEST_F(Tables, WalkEveryKeyForwardAndBackwardFromAValue) {
  make_people();
  File file = File::open(path());
  Table people = file.table("people");
  EXPECT_EQ(people.size(), 5u);
  EXPECT_EQ(ids(people.records()), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(ids(people.records().backward()), (std::vector<int>{5, 4, 3, 2, 1}));
  EXPECT_EQ(ids(people.by_key("BY_ID").from(3)), (std::vector<int>{3, 4, 5}));
  EXPECT_EQ(ids(people.by_key("BY_ID").from(3).backward()), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(ids(people.by_key("by_name")), (std::vector<int>{1, 2, 5, 4, 3}));  // case aside
  // No entry equals "B". Forward, the walk begins with the first name after it, which is
  // "Barbara"; backward, the next line, it begins with the last name before it, which is "alan".
  // Between them the two walks cover the five entries without an overlap.
  EXPECT_EQ(ids(people.by_key("BY_NAME").from("B")), (std::vector<int>{5, 4, 3}));
  EXPECT_EQ(ids(people.by_key("BY_NAME").from("B").backward()), (std::vector<int>{2, 1}));
  // A leading component alone: New York's people, the later born first;
  // backward from it, the ones at or before it.
  EXPECT_EQ(ids(people.by_key("BY_CITY").from("New York")), (std::vector<int>{5, 3}));
  // With BORN not given, the start has to lie behind both New York entries, so the walk takes 3
  // and then 5 before it goes on to London. key_record allows for this by turning the extreme
  // value around for a descending component.
  EXPECT_EQ(ids(people.by_key("BY_CITY").from("New York").backward()), (std::vector<int>{3, 5, 1, 2, 4}));
  // BORN descends, so 19000101 lies between the two London entries: 19120623 comes before it and
  // 18151210 after it. The walk therefore skips 2 and starts with 1.
  EXPECT_EQ(ids(people.by_key("BY_CITY").from({"London", 19000101})), (std::vector<int>{1, 5, 3}));
  // A start beyond the last entry, or before the first one when walking backward, is an empty
  // range and no error. The IDs run from 1 to 5, so 6 and 0 are the nearest values outside.
  EXPECT_TRUE(ids(people.by_key("BY_ID").from(6)).empty());
  EXPECT_TRUE(ids(people.by_key("BY_ID").from(0).backward()).empty());
}

TEST_F(Tables, AWalkEndsAtItsLastValueOrWithItsPrefix) {
  make_people();
  // The File is a temporary that ends with this statement. The table's state shares ownership of
  // the file's state, so the table goes on working without a File handle of its own.
  Table people = File::open(path()).table("PEOPLE");
  // These three are starting points. They are const, and each case below derives a new range from
  // them, so one case cannot leave a bound behind for the next.
  const Range by_id = people.by_key("BY_ID"), by_name = people.by_key("BY_NAME"), by_city = people.by_key("BY_CITY");
  struct Case {
    const char* what;
    Range range;
    std::vector<int> ids;
  };
  // An end is inclusive and is met in the direction of the walk, which is why the backward case
  // reads between(4, 2). An end text is a complete value: to("B") stops after "alan", since
  // "Barbara" sorts behind "B", whereas prefix("Ba") does yield her. With several components a
  // prefix applies to the last one given, so {"New York", 19391120} needs the whole city. For
  // to({"London", 19000101}) the descending date leaves 2, born in 1912, inside and 1, born in
  // 1815, outside.
  const Case cases[] = {
      {"to, inclusive", by_id.to(3), {1, 2, 3}},
      {"between", by_id.between(2, 4), {2, 3, 4}},
      {"backward to", by_id.backward().to(3), {5, 4, 3}},
      {"backward between", by_id.backward().between(4, 2), {4, 3, 2}},
      {"an end before the start", by_id.from(4).to(2), {}},
      {"an end before every entry", by_id.to(0), {}},
      {"a text end is a whole value", by_name.to("B"), {1, 2}},
      {"a text prefix, case aside", by_name.prefix("a"), {1, 2}},
      {"a longer text prefix", by_name.prefix("Ba"), {5}},
      {"a prefix backward", by_name.prefix("A").backward(), {2, 1}},
      {"a prefix nothing has", by_name.prefix("x"), {}},
      // A leading component compares as a prefix of the key's value.
      {"to a leading component", by_city.to("London"), {4, 2, 1}},
      {"backward to a leading component", by_city.backward().to("London"), {3, 5, 1, 2}},
      {"between leading components", by_city.between("Eindhoven", "London"), {4, 2, 1}},
      {"to two components", by_city.to({"London", 19000101}), {4, 2}},
      {"a leading component's prefix", by_city.prefix("London"), {2, 1}},
      {"a prefix of a leading text", by_city.prefix("Lon"), {2, 1}},
      {"a prefix of a leading text, backward", by_city.prefix("New").backward(), {3, 5}},
      {"a whole first component and a second", by_city.prefix({"New York", 19391120}), {5}},
  };
  // The text after the comparison names the failing case, since the line number is the same for
  // all of them.
  for (const Case& c : cases) EXPECT_EQ(ids(c.range), c.ids) << c.what;
  // In record-number order an end is a record number.
  std::vector<std::uint32_t> numbers;
  // The numbers are collected from a walk instead of being taken as 1 to 5, so the checks below
  // rest on the order of the records and not on how the file hands numbers out.
  for (const Record& r : people.records()) numbers.push_back(r.number());
  EXPECT_EQ(ids(people.records().to(static_cast<std::int64_t>(numbers[2]))), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(ids(people.records().backward().between(static_cast<std::int64_t>(numbers[3]),
                                                      static_cast<std::int64_t>(numbers[2]))),
            (std::vector<int>{4, 3}));
  // Record-number order has no text to begin with a prefix and no end but a number, so both calls
  // are refused as a wrong argument. They throw while the range is being made, before a record is
  // read.
  EXPECT_THROW((void)people.records().prefix(1), std::invalid_argument);
  EXPECT_THROW((void)people.records().to("x"), std::invalid_argument);
}

TEST_F(Tables, AWalkFromARecordNumberEndsWhereTheRecordsDo) {
  make_people();
  File file = File::open(path());
  Table people = file.table("PEOPLE");
  std::vector<std::uint32_t> numbers;
  for (const Record& r : people.records()) numbers.push_back(r.number());
  std::vector<int> from_third = ids(people.records().from(static_cast<std::int64_t>(numbers[2])));
  EXPECT_EQ(from_third, (std::vector<int>{3, 4, 5}));
  // Ten past the last number and one before the first are numbers without a record. Walking away
  // from the table from there yields nothing, as with a key value outside the entries.
  EXPECT_TRUE(ids(people.records().from(static_cast<std::int64_t>(numbers[4] + 10))).empty());
  EXPECT_TRUE(ids(people.records().from(static_cast<std::int64_t>(numbers[0] - 1)).backward()).empty());
}

TEST_F(Tables, GetPutAndEraseKeepEveryKeyInStep) {
  make_people();
  File file = File::open(path());
  Table people = file.table("PEOPLE");
  std::optional<Record> grace = people.get("BY_ID", 3);
  ASSERT_TRUE(grace);
  EXPECT_EQ((*grace)["NAME"].as_string(), "Grace");
  EXPECT_EQ((*grace)["CITY"].as_string(), "New York");
  EXPECT_EQ((*grace)["BORN"].as_date(), Date(1906y / 12 / 9));
  EXPECT_EQ((*grace)["NOTES"].as_string(), "notes of Grace");
  EXPECT_EQ((*grace)["PHOTO"].as_string(), std::string("\x89PNG\0Grace", 10));
  // A missing key value and, on the next line, a missing record number both come back as an empty
  // optional, because State::read turns the two not-found errors into nullopt. It also sets
  // State::current to 0 on the way.
  EXPECT_FALSE(people.get("BY_ID", 9));
  EXPECT_FALSE(people.get(grace->number() + 100));

  (*grace)["NAME"] = "Amazing Grace";
  (*grace)["NOTES"] = "";
  // The two failed lookups above left no current record, so Table::put takes its second branch and
  // rewrites by the number the record carries. Both a key field and a memo change here; the
  // emptied memo must read back as "" and not keep its old text.
  people.put(*grace);
  // "Amazing Grace" sorts just behind "Am", so a backward walk from there leaves the renamed
  // record out and begins with "alan".
  EXPECT_EQ(ids(people.by_key("BY_NAME").from("Am").backward()), (std::vector<int>{2, 1}));
  std::optional<Record> again = people.get(grace->number());
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)["NAME"].as_string(), "Amazing Grace");
  EXPECT_EQ((*again)["NOTES"].as_string(), "");

  Record clash = people.new_record();
  clash["ID"] = 3;
  // NAME, CITY and BORN are left cleared, which their keys allow; ID 3 alone collides, in BY_ID.
  // State::add_with sets the record's number after the driver has accepted it, so a refused record
  // keeps number 0 and still counts as not added.
  EXPECT_EQ(error_number([&] { people.add(clash); }), errc::kDuplicateKey);
  EXPECT_EQ(clash.number(), 0u);

  people.erase(*again);
  EXPECT_EQ(people.size(), 4u);
  EXPECT_EQ(ids(people.by_key("BY_NAME")), (std::vector<int>{1, 2, 5, 4}));
  EXPECT_EQ(ids(people.by_key("BY_CITY")), (std::vector<int>{4, 2, 1, 5}));
  // The record is gone and is no longer the current one, so erase first tries to read it by
  // number. That read finds nothing, and erase throws instead of passing over the missing record
  // in silence.
  EXPECT_EQ(error_number([&] { people.erase(again->number()); }), errc::kRecordNotFound);
}

// The walks of one Table share its record buffer and its current position, so each has to find its
// own place again after the other has stepped. The same holds after an erase, when the entry a
// walk stood on no longer exists.
TEST_F(Tables, WalksInterleaveAndSurviveChangesBetweenTheirSteps) {
  make_people();
  File file = File::open(path());
  Table people = file.table("PEOPLE");
  std::vector<std::pair<int, int>> pairs;
  for (const Record& outer : people.by_key("BY_ID")) {
    for (const Record& inner : people.by_key("BY_ID").from(outer["ID"].as_int() + 1)) {
      pairs.emplace_back(outer["ID"].as_int(), inner["ID"].as_int());
    }
  }
  // The inner walk starts one above the outer ID, so the pairs number 4 + 3 + 2 + 1 + 0 = 10 and
  // the last is (4, 5). A walk that lost its place would change the count or that last pair.
  EXPECT_EQ(pairs.size(), 10u);
  EXPECT_EQ(pairs.back(), std::make_pair(4, 5));
  // Erasing the record just read goes on with the one after it.
  std::vector<int> seen;
  for (const Record& r : people.by_key("BY_NAME")) {
    seen.push_back(static_cast<int>(r["ID"].as_int()));
    // IDs 1, 5 and 3 are erased while the walk stands on them. A skipped neighbour would be
    // missing from the list below, which still has to hold all five.
    if (r["ID"].as_int() % 2 == 1) people.erase(r);
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 5, 4, 3}));
  EXPECT_EQ(ids(people.records()), (std::vector<int>{2, 4}));
}

TEST_F(Tables, EveryFieldTypeComesBackAsWritten) {
  File file = File::open(path(), {.create = true});
  Table t = file.create("T", Schema::from_json(R"({"fields": [
      {"name": "B", "type": "BYTE"}, {"name": "S", "type": "SHORT"}, {"name": "US", "type": "USHORT"},
      {"name": "L", "type": "LONG"}, {"name": "UL", "type": "ULONG"}, {"name": "F", "type": "FLOAT"},
      {"name": "D", "type": "DOUBLE"}, {"name": "P", "type": "DECIMAL", "size": 4, "decimals": 2},
      {"name": "DAY", "type": "DATE"}, {"name": "AT", "type": "TIME"},
      {"name": "TXT", "type": "STRING", "size": 8}, {"name": "C", "type": "CSTRING", "size": 8},
      {"name": "PS", "type": "PSTRING", "size": 8}, {"name": "A", "type": "SHORT", "dimensions": [3]},
      {"name": "G", "type": "GROUP", "members": [{"name": "X", "type": "BYTE"}, {"name": "Y", "type": "BYTE"}]},
      {"name": "XY", "type": "USHORT", "over": "G"}],
    "memos": [{"name": "RAW", "type": "MEMO", "size": 8, "binary": true}]})"));
  // A new record is not all zero bytes: the STRING field starts out as eight spaces, its padding,
  // which the next two checks look at through the raw bytes.
  Record r = t.new_record();
  EXPECT_EQ(r["TXT"].as_bytes().size(), 8u);
  EXPECT_EQ(r["TXT"].as_bytes()[0], std::byte{' '});
  r["B"] = 255;
  r["S"] = -32768;
  r["US"] = 65535;
  r["L"] = -7;
  r["UL"] = 4000000000u;
  r["F"] = 1.5;
  r["D"] = -2.25e100;
  EXPECT_THROW(r["P"] = "-123.456", std::out_of_range);  // a place the field lacks is not rounded away
  r["P"] = "-123.46";
  r["DAY"] = Date(2026y / 12 / 22);
  // Time counts hundredths of a second from midnight: 3240000 for nine hours, 180000 for thirty
  // minutes and 25 more, hence the text 09:30:00.25 below.
  r["AT"] = Time(9 * 360000 + 30 * 6000 + 25);
  r["TXT"] = "Caf\xC3\xA9";
  r["C"] = "abc";
  r["PS"] = "xyz";
  // Element numbers start at 0, so this is the last of three. The others are not set and have to
  // read back as 0.
  r["A"][2] = 42;
  r["X"] = 1;
  r["Y"] = 2;
  // The explicit length keeps the leading zero byte. give_record pads the 8-byte memo buffer with
  // spaces and take_record_into strips trailing spaces, so exactly these three bytes are expected
  // back.
  r["RAW"] = Value::bytes(std::string("\0\1\2", 3));
  t.add(r);
  // add stored the new number in r, and that is what finds the record again. The values below come
  // from the file, not from r.
  const Record back = *t.get(r.number());
  EXPECT_EQ(back["B"].as_int(), 255);
  EXPECT_EQ(back["S"].as_int(), -32768);
  EXPECT_EQ(back["US"].as_int(), 65535);
  EXPECT_EQ(back["L"].as_int(), -7);
  EXPECT_EQ(back["UL"].as_int(), 4000000000);
  EXPECT_EQ(back["F"].as_double(), 1.5);
  EXPECT_EQ(back["D"].as_double(), -2.25e100);
  EXPECT_EQ(back["P"].as_string(), "-123.46");
  EXPECT_DOUBLE_EQ(back["P"].as_double(), -123.46);
  EXPECT_EQ(back["DAY"].as_string(), "2026-12-22");
  EXPECT_EQ(back["DAY"].as_int(), 20261222);
  EXPECT_EQ(back["AT"].as_string(), "09:30:00.25");
  // The text is UTF-8 outside, where the last letter takes two bytes, and a single byte inside the
  // field. The spaces that fill the field up to 8 are not part of as_string.
  EXPECT_EQ(back["TXT"].as_string(), "Caf\xC3\xA9");
  EXPECT_EQ(back["TXT"].as_bytes()[3], std::byte{0xE9});  // Windows-1252 in the file
  EXPECT_EQ(back["C"].as_string(), "abc");
  EXPECT_EQ(back["PS"].as_string(), "xyz");
  EXPECT_EQ(back["A"].size(), 3u);
  EXPECT_EQ(back["A"][2].as_int(), 42);
  EXPECT_EQ(back["A"][0].as_int(), 0);
  // XY lies over the group G, whose bytes X and Y were set to 1 and 2. Read as one 16-bit number
  // with the low byte first they make 0x0201, though XY itself was never assigned.
  EXPECT_EQ(back["XY"].as_int(), 0x0201);
  EXPECT_EQ(back["RAW"].as_string(), std::string("\0\1\2", 3));
  // The list holds the fields with values of their own and then the memos. The group G and the
  // overlay XY are absent, as their bytes belong to X and Y, and the array A appears once.
  EXPECT_EQ(back.names(), (std::vector<std::string>{"B", "S", "US", "L", "UL", "F", "D", "P", "DAY", "AT", "TXT", "C",
                                                    "PS", "A", "X", "Y", "RAW"}));
}

// Integers are stored in DATE and TIME fields without a check, so a file may hold numbers that are
// no day or time. Reading must then hand back the number itself and fail only where a real date or
// time is asked for.
TEST_F(Tables, AStoredNumberThatIsNoDateOrTimeReadsAsThatNumber) {
  File file = File::open(path(), {.create = true});
  Table t = file.create("T", Schema::from_json(R"({"fields": [{"name": "D", "type": "DATE"}, {"name": "T", "type": "TIME"}]})"));
  struct Case {
    std::int64_t date, time;
    const char *date_text, *time_text;
    bool is_date, is_time;
  };
  // A stored time is one more than the hundredths since midnight: 1 reads as 00:00:00.00 and
  // 8640000 as 23:59:59.99, the last of the day. That leaves 0 free to mean no time, which reads
  // as an empty text and is still not an error.
  const Case cases[] = {
      {20261345, 9000000, "20261345", "9000000", false, false},
      {100000101, 8640001, "100000101", "8640001", false, false},  // year 10000; a day and a hundredth
      {99991231, 8640000, "9999-12-31", "23:59:59.99", true, true},
      {20240229, 1, "2024-02-29", "00:00:00.00", true, true},
      {20230229, 0, "20230229", "", false, true},  // no 29 February in 2023; no time
  };
  for (const Case& c : cases) {
    Record r = t.new_record();
    r["D"] = c.date;
    r["T"] = c.time;
    // add returns the number it gave the record, so the record can be read back in the same
    // expression.
    const Record back = *t.get(t.add(r));
    SCOPED_TRACE(c.date_text);
    EXPECT_EQ(back["D"].as_string(), c.date_text);
    EXPECT_EQ(back["T"].as_string(), c.time_text);
    EXPECT_EQ(back["D"].as_int(), c.date);
    EXPECT_EQ(back["D"].value().kind(), c.is_date ? Value::Kind::kDate : Value::Kind::kInteger);
    if (!c.is_date) {
      EXPECT_EQ(back["D"].value().integer(), c.date);
      EXPECT_THROW((void)back["D"].as_date(), std::out_of_range);
    }
    if (!c.is_time) {
      EXPECT_THROW((void)back["T"].as_time(), std::out_of_range);
    }
  }
  Record r = t.new_record();
  // The integer 100000101 was stored above without complaint, but the same day given as a Date is
  // refused: a typed date has to fit the years the field can express.
  const Date past_the_last_year{std::chrono::year(10000), std::chrono::January, std::chrono::day(1)};
  EXPECT_THROW(r["D"] = past_the_last_year, std::invalid_argument);
}

// The exception type tells the mistakes apart. A number, index or name outside what exists is
// out_of_range, a text longer than its field is length_error, and a value of the wrong kind or
// form is invalid_argument. The assignments work on the record in memory, so none of them reaches
// the table.
TEST_F(Tables, AMistakenValueIsRefusedBeforeAnythingIsWritten) {
  File file = File::open(path(), {.create = true});
  Table t = file.create("T", Schema::from_json(
      R"({"fields": [{"name": "B", "type": "BYTE"}, {"name": "S", "type": "STRING", "size": 3},
                     {"name": "A", "type": "LONG", "dimensions": [2]}, {"name": "D", "type": "DATE"}]})"));
  Record r = t.new_record();
  EXPECT_THROW(r["B"] = 256, std::out_of_range);
  EXPECT_THROW(r["S"] = "four", std::length_error);
  EXPECT_THROW(r["S"] = "\xE4\xB8\xAD", std::invalid_argument);  // not in Windows-1252
  EXPECT_THROW(r["B"] = "x", std::invalid_argument);
  EXPECT_THROW(r["A"] = 1, std::invalid_argument);  // an array takes an element
  EXPECT_THROW(r["A"][2], std::out_of_range);
  EXPECT_THROW(r["D"] = "22.12.2026", std::invalid_argument);
  EXPECT_THROW(r["NOPE"], std::out_of_range);
  EXPECT_THROW((void)t.by_key("NOPE"), std::out_of_range);
  EXPECT_EQ(t.size(), 0u);
}

// What a failure says: which key holds the value already, and that another
// process holds the file or the record.
std::string message_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const Error& error) {
    return error.what();
  }
  // Returned when nothing was thrown, so that a caller searching for an expected phrase fails and
  // prints this text. Exceptions of other types are not caught here and fail the test by
  // themselves.
  return "no error";
}

TEST_F(Tables, AReadOnlyHandleWritesNothingWhereTheFileIsOpenForWritingToo) {
  make_people();
  // The writing table is opened first on purpose. Tables of one data file share its first open in
  // the process, so the driver itself could write here, and the refusals below have to come from
  // the read-only handle's own check, State::must_write.
  Table writing = File::open(path()).table("PEOPLE");
  Table reading = File::open(path(), {.access = Access::kReadOnly}).table("PEOPLE");
  Record r = reading.new_record();
  r["ID"] = 9;
  EXPECT_EQ(error_number([&] { reading.add(r); }), errc::kAccessDenied);
  EXPECT_EQ(error_number([&] { reading.append(r); }), errc::kAccessDenied);
  Record second = *reading.get(2);
  second["CITY"] = "Paris";
  EXPECT_EQ(error_number([&] { reading.put(second); }), errc::kAccessDenied);
  // Holding and watching are allowed on a read-only handle, since they read; it is the put through
  // them that is refused.
  EXPECT_EQ(error_number([&] { reading.hold(2).put(second); }), errc::kAccessDenied);
  EXPECT_EQ(error_number([&] { reading.watch(2).put(second); }), errc::kAccessDenied);
  EXPECT_EQ(error_number([&] { reading.erase(2); }), errc::kAccessDenied);
  EXPECT_EQ(error_number([&] { reading.clear(); }), errc::kAccessDenied);
  EXPECT_EQ(error_number([&] { reading.build(); }), errc::kAccessDenied);
  // The count and the unchanged city show that the calls were stopped before they wrote, not
  // merely reported as failed.
  EXPECT_EQ(reading.size(), 5u);
  EXPECT_EQ((*reading.get(2))["CITY"].as_string(), "London");
  // The writing handle still writes, and the reading one sees it.
  Record added = writing.new_record();
  added["ID"] = 10;
  writing.add(added);
  EXPECT_EQ(reading.size(), 6u);
}

TEST_F(Tables, AWriteRefusedBecauseTheProcessOpenedTheFileForReadingSaysSo) {
  make_people();
  // The reverse order of the test before. The reading open comes first and sets the access, so the
  // writing handle passes must_write and the driver refuses the add. State::change then finds a
  // read-only table of the same path in open_tables and adds the reason to the error. The reading
  // table has to stay alive for that, because the list holds weak pointers.
  Table reading = File::open(path(), {.access = Access::kReadOnly}).table("PEOPLE");
  Table writing = File::open(path()).table("PEOPLE");  // shares the reading open
  Record r = writing.new_record();
  r["ID"] = 9;
  const std::string refused = message_of([&] { writing.add(r); });
  EXPECT_NE(refused.find("access denied (5)"), std::string::npos) << refused;
  EXPECT_NE(refused.find("this process has the file open for reading"), std::string::npos) << refused;
  EXPECT_EQ(reading.size(), 5u);
}

TEST_F(Tables, ATransactionNotCommittedIsRolledBackByItsDestructor) {
  const Schema schema = Schema::from_json(R"({"fields": [{"name": "N", "type": "LONG"}]})");
  File orders = File::open(folder_.file("orders"), {.create = true});
  File stock = File::open(folder_.file("stock"), {.create = true});
  Table o = orders.create("O", schema);
  Table s = stock.create("S", schema);
  const auto add = [](Table& t, int n) {
    Record r = t.new_record();
    r["N"] = n;
    t.add(r);
  };
  {
    Transaction tx{orders, stock};
    add(o, 1);
    add(s, 1);
    // A file takes part in one transaction at a time. The second constructor throws and leaves the
    // outer transaction in force, which the two sizes of 0 after its end confirm.
    EXPECT_THROW(Transaction again(orders), std::logic_error);
  }
  EXPECT_EQ(o.size(), 0u);
  EXPECT_EQ(s.size(), 0u);
  {
    Transaction tx{orders, stock};
    add(o, 2);
    add(s, 2);
    // The same two adds as before, now committed, so each file keeps its record when the
    // destructor runs.
    tx.commit();
  }
  EXPECT_EQ(o.size(), 1u);
  EXPECT_EQ(s.size(), 1u);
  {
    Transaction tx(orders);
    // open_state enlists a new table when its file is inside a transaction. Without that step the
    // add below would escape the rollback, and the size at the end would be 2.
    Table later = orders.table("O");  // opened inside the transaction, it takes part
    add(later, 3);
    tx.rollback();
  }
  EXPECT_EQ(o.size(), 1u);
}

TEST_F(Tables, ThreadsMayWorkOnTablesOfTheirOwnAtOnce) {
  const Schema schema = Schema::from_json(R"({"fields": [{"name": "N", "type": "LONG"}],
      "keys": [{"name": "BY_N", "components": [{"field": "N"}]}]})");
  // The vector is filled completely before the first thread starts. The threads hold references to
  // its elements, which a later push_back could move.
  std::vector<Table> tables;
  for (const char* name : {"a", "b", "c"}) {
    tables.push_back(File::open(folder_.file(name), {.create = true}).create("T", schema));
  }
  std::vector<std::thread> threads;
  for (Table& t : tables) {
    threads.emplace_back([&t] {
      for (int n = 0; n < 300; ++n) {
        Record r = t.new_record();
        r["N"] = n;
        t.add(r);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const Table& t : tables) {
    // Each thread wrote the values 0 to 299 to a file of its own. The count shows that no add was
    // lost, and the lookup of 299 that the key kept up with the records.
    EXPECT_EQ(t.size(), 300u);
    EXPECT_EQ(t.by_key("BY_N").from(299).begin()->operator[]("N").as_int(), 299);
  }
}

// A walk reads records ahead of the one it yields; a change made between
// two of its steps is seen by the rest of the walk all the same.
TEST_F(Tables, AWalkSeesChangesMadeBetweenItsSteps) {
  make_people();
  File file = File::open(path());
  Table people = file.table("PEOPLE");
  struct Case {
    const char* what;
    std::function<void(Table&)> change;  // made after the first record
    std::vector<int> seen;
    const char* fourth;  // the name of the fourth record yielded
  };
  // The change is made while the walk stands on ID 1, so records 2 to 4 may have been read ahead
  // already. The fourth name tells old content from new: "Barbara" moves up when 2 is gone, "Zed"
  // shows the rewritten record, and "edsger" stays when the add comes at the end.
  const Case cases[] = {
      {"erase the next", [](Table& t) { t.erase(*t.get("BY_ID", 2)); }, {1, 3, 4, 5}, "Barbara"},
      {"rename a later one",
       [](Table& t) {
         Record r = *t.get("BY_ID", 4);
         r["NAME"] = "Zed";
         t.put(r);
       },
       {1, 2, 3, 4, 5}, "Zed"},
      {"add one at the end",
       [](Table& t) {
         Record r = t.new_record();
         r["ID"] = 6;
         t.add(r);
       },
       {1, 2, 3, 4, 5, 6}, "edsger"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the same five records, whatever the one before it erased, renamed or
    // added.
    people.clear();
    for (const Person& p : kPersons) {
      Record r = people.new_record();
      r["ID"] = p.id;
      r["NAME"] = p.name;
      people.add(r);
    }
    std::vector<int> seen;
    std::vector<std::string> names;
    for (const Record& r : people.by_key("BY_ID")) {
      seen.push_back(static_cast<int>(r["ID"].as_int()));
      names.push_back(r["NAME"].as_string());
      if (seen.size() == 1) c.change(people);
    }
    EXPECT_EQ(seen, c.seen);
    EXPECT_EQ(names.at(3), c.fourth);
  }
  // Another walk, a hold or a lookup between two steps: each goes on as if alone.
  std::vector<int> seen;
  // The table still holds the six records of the last case. In the middle of this walk a second
  // walk, a lookup and a hold move the table's current record, and the outer walk must still go on
  // with 3.
  for (const Record& r : people.records()) {
    seen.push_back(static_cast<int>(r["ID"].as_int()));
    if (seen.size() == 2) {
      EXPECT_EQ(ids(people.by_key("BY_ID").from(5)), (std::vector<int>{5, 6}));
      Hold hold = people.hold(people.get("BY_ID", 1)->number());
    }
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

// A walk long enough to read many runs hands out each record whole, its
// memo and BLOB with it, also after a change midway dropped what it had
// read ahead and while a second walk of the table steps between its own.
TEST_F(Tables, ALongWalkYieldsEveryRecordWholeThroughManyRuns) {
  File file = File::open(path(), {.create = true});
  Table people = file.create("PEOPLE", Schema::from_json(kPeople));
  constexpr int kCount = 1200;
  {
    // One transaction around the 1200 adds commits them together instead of one at a time.
    Transaction group(file);
    for (int id = 1; id <= kCount; ++id) {
      Record r = people.new_record();
      r["ID"] = id;
      r["NAME"] = "name " + std::to_string(id);
      r["NOTES"] = "notes " + std::to_string(id);
      // Two records in three have no BLOB, and the others have between 0 and 6 bytes: ID 3 gets
      // three and ID 21 none. A BLOB handed out with a neighbouring record would therefore show as
      // a wrong length.
      if (id % 3 == 0) r["PHOTO"] = Value::bytes(std::string(static_cast<std::size_t>(id % 7), 'p'));
      people.add(r);
    }
    group.commit();
  }
  auto check = [](const Record& r, int id) {
    EXPECT_EQ(r["ID"].as_int(), id);
    EXPECT_EQ(r["NAME"].as_string(), "name " + std::to_string(id));
    EXPECT_EQ(r["NOTES"].as_string(), "notes " + std::to_string(id));
    EXPECT_EQ(r["PHOTO"].as_string(), id % 3 == 0 ? std::string(static_cast<std::size_t>(id % 7), 'p') : "");
  };
  int expected = 0;
  Range second = people.by_key("BY_ID").backward();
  Range::iterator other = second.begin();
  int other_expected = kCount;
  for (const Record& r : people.records()) {
    check(r, ++expected);
    // Record 700 is renamed and then given its old name again. Both puts count as changes to a
    // walk that stands at 500, yet the content ends as it was, so check can go on expecting the
    // same values.
    if (expected == 500) {
      Record changed = *people.get("BY_ID", 700);
      changed["NAME"] = "renamed";
      people.put(changed);
      changed["NAME"] = "name 700";
      people.put(changed);
    }
    // The second walk was begun before the puts and now steps in between, backward from 1200. It
    // moves once for each of the records 901 to 1200, 300 times in all, which is why
    // other_expected ends at kCount - 300.
    if (expected > 900 && other != std::default_sentinel) {
      check(*other, other_expected--);
      ++other;
    }
  }
  EXPECT_EQ(expected, kCount);
  EXPECT_EQ(other_expected, kCount - 300);
}

// A reader in another process walking a file it opened read-only while a
// writer commits in a loop: every walk counts every record exactly once,
// every record is whole (its two numbers were written together), and a
// record the writer has committed is never read older than that.
TEST_F(Tables, AReaderWalkingBesideAWriterSeesNothingTornOrStale) {
  constexpr int kRecords = 2000;
  {
    File file = File::open(path(), {.create = true});
    Table t = file.create("PAIRS", Schema::from_json(R"({
      "fields": [{"name": "ID", "type": "LONG"}, {"name": "A", "type": "LONG"}, {"name": "B", "type": "LONG"},
                 {"name": "PAD", "type": "STRING", "size": 60}],
      "keys": [{"name": "BY_ID", "components": [{"field": "ID"}]}]})"));
    Transaction group(file);
    for (int i = 1; i <= kRecords; ++i) {
      Record r = t.new_record();
      r["ID"] = i;
      r["PAD"] = std::string(60, static_cast<char>('a' + i % 26));
      t.add(r);
    }
    group.commit();
  }
  int committed[2];
  ASSERT_EQ(pipe(committed), 0);
  // The fork happens while this process has no table open: the block above has closed its handles.
  // Reader and writer then each open the file for themselves, as two unrelated processes would.
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    close(committed[0]);
    int status = 0;
    try {
      File file = File::open(path());
      Table t = file.table("PAIRS");
      const auto end = std::chrono::steady_clock::now() + 1500ms;
      for (int generation = 1; std::chrono::steady_clock::now() < end; ++generation) {
        // 7919 and 2000 share no factor, so the writer reaches every ID once in 2000 rounds, in
        // scattered order: round 1 rewrites ID 1920 and round 2 ID 1839.
        const int id = 1 + (generation * 7919) % kRecords;
        Record r = *t.get("BY_ID", id);
        r["A"] = generation;
        r["B"] = generation;
        t.put(r);
        // Sent after put has returned, so a pair in the pipe stands for a finished commit. The
        // reader's check for stale records depends on this order.
        const int sent[2] = {id, generation};
        if (write(committed[1], sent, sizeof sent) != sizeof sent) status = 2;
      }
    } catch (const std::exception&) {
      status = 3;
    }
    // _exit leaves without running destructors, so the child does not tear down its copy of the
    // fixture and its folder, and it does not go on into the remaining tests.
    _exit(status);
  }
  // The read below reports the end of the pipe only once no process holds its writing end. With
  // this copy left open the loop would not end after the writer has gone.
  close(committed[1]);
  File file = File::open(path(), {.access = Access::kReadOnly});
  Table t = file.table("PAIRS");
  int walks = 0;
  int checked = 0;
  bool writing = true;
  while (writing) {
    int count = 0;
    bool whole = true;
    for (const Record& r : t.by_key("BY_ID")) {
      ++count;
      // A and B are both 0 until the writer sets them to the same generation, so a difference
      // means that parts of two versions were put together.
      whole = whole && r["A"].as_int() == r["B"].as_int();
    }
    ++walks;
    ASSERT_EQ(count, kRecords) << "walk " << walks;
    ASSERT_TRUE(whole) << "walk " << walks;
    // The last commit the writer reported, read again.
    int sent[2] = {0, 0};
    int last[2] = {0, 0};
    for (;;) {
      // A timeout of zero makes select a mere question: the loop takes what is waiting in the pipe
      // and goes back to walking when nothing is.
      struct timeval none = {0, 0};
      fd_set set;
      FD_ZERO(&set);
      FD_SET(committed[0], &set);
      if (select(committed[0] + 1, &set, nullptr, nullptr, &none) != 1) break;
      if (read(committed[0], sent, sizeof sent) != sizeof sent) {
        writing = false;
        break;
      }
      // Later pairs replace earlier ones, so the check uses the newest commit reported.
      std::memcpy(last, sent, sizeof last);
    }
    if (last[0] != 0) {
      // The writer may have rewritten the same record since, so a higher generation is fine. A
      // lower one would be older than a commit already known.
      ASSERT_GE(t.get("BY_ID", last[0]).value()["A"].as_int(), last[1]) << "stale";
      ++checked;
    }
  }
  close(committed[0]);
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // These two keep the test from passing on nothing: the file must have been walked more than
  // once, and at least one reported commit compared.
  EXPECT_GT(walks, 1);
  EXPECT_GT(checked, 0);
}

TEST_F(Tables, ARecordHeldByAnotherProcessIsError43) {
  make_people();
  Peer peer({[&] {
    File file = File::open(path());
    static std::optional<Table> people;  // kept, with its hold, until the next step
    static std::optional<Hold> hold;
    people = file.table("PEOPLE");
    hold.emplace(people->hold(people->get("BY_ID", 2)->number()));
    return std::string("held");
  }});
  ASSERT_EQ(peer.next(), "held");
  File file = File::open(path());
  Table people = file.table("PEOPLE");
  const std::uint32_t alan = people.get("BY_ID", 2)->number();  // reading is not holding
  // The hold may wait up to one second for the other process. The elapsed time, checked below,
  // shows that it really waited and did not give up at once.
  const auto started = std::chrono::steady_clock::now();
  try {
    (void)people.hold(alan, 1s);
    ADD_FAILURE() << "held twice";
  } catch (const Error& error) {
    EXPECT_EQ(error.number(), errc::kRecordHeld);
    EXPECT_EQ(error.meaning(), "record held by another process");
    EXPECT_EQ(error.table(), "PEOPLE");
    EXPECT_EQ(error.file(), file.path());
  }
  EXPECT_GE(std::chrono::steady_clock::now() - started, 1s);
  // The hold of the other process covers one record; a neighbour can still be held, changed
  // through the hold and written.
  Hold mine = people.hold(people.get("BY_ID", 1)->number());
  mine.record()["NAME"] = "Ada L.";
  mine.put(mine.record());
  EXPECT_EQ(people.get("BY_ID", 1).value()["NAME"].as_string(), "Ada L.");
}

TEST_F(Tables, ADuplicateNamesTheKeyAndTheValue) {
  make_people();
  Table people = File::open(path()).table("PEOPLE");
  Record r = people.new_record();
  r["ID"] = 3;
  r["NAME"] = "Grace";
  // After the refusal State::change asks the unique keys in turn which one has the value already.
  // ID is a number and appears as a bare 3; a text would be quoted.
  const std::string added = message_of([&] { people.add(r); });
  EXPECT_NE(added.find("duplicate key (40): table PEOPLE in " + people.file().path()), std::string::npos) << added;
  EXPECT_NE(added.find("key BY_ID holds 3 already"), std::string::npos) << added;
  // A put that would give its record another's value in a unique key.
  Record ada = *people.get("BY_ID", 1);
  // The record's number goes along with a put, so the search passes over the record's own entries
  // and names ID 5, which belongs to another record.
  ada["ID"] = 5;
  ada["NAME"] = "Ada";  // unchanged in the other keys, which hold the record's own entries
  const std::string put = message_of([&] { people.put(ada); });
  EXPECT_NE(put.find("key BY_ID holds 5 already"), std::string::npos) << put;
  EXPECT_EQ(people.size(), 5u);
}

TEST_F(Tables, AFileOrRecordThatAnotherProcessHoldsIsSaidSo) {
  make_people();
  // Two steps in one peer. The statics of the first keep record 2 held while this process tries to
  // write it; the second opens another file for exclusive use.
  Peer peer({[&] {
    static std::optional<Table> people;
    static std::optional<Hold> hold;
    people = File::open(path()).table("PEOPLE");
    hold.emplace(people->hold(people->get("BY_ID", 2)->number()));
    return std::string("held");
  }, [&] {
    static std::optional<Table> alone;
    alone = File::open(folder_.file("alone"), {.share = Share::kExclusive, .create = true})
                .create("T", Schema::from_json(R"({"fields": [{"name": "N", "type": "LONG"}]})"));
    return std::string("alone");
  }});
  ASSERT_EQ(peer.next(), "held");
  Table people = File::open(path()).table("PEOPLE");
  Record alan = *people.get("BY_ID", 2);
  alan["CITY"] = "Paris";
  // Reading the held record worked; writing it is refused. State::change then tries to hold the
  // record with a waiting time of zero, and the answer that it is held supplies the words looked
  // for. The erase below takes the same way.
  const std::string put = message_of([&] { people.put(alan); });
  EXPECT_NE(put.find("another process holds the record"), std::string::npos) << put;
  const std::string erased = message_of([&] { people.erase(alan); });
  EXPECT_NE(erased.find("another process holds the record"), std::string::npos) << erased;
  ASSERT_EQ(peer.next(), "alone");
  // Open and table are called inside one lambda, so the message is caught whichever of the two is
  // refused.
  const std::string opened = message_of([&] { (void)File::open(folder_.file("alone")).table("T"); });
  EXPECT_NE(opened.find("another process holds the file"), std::string::npos) << opened;
}

TEST_F(Tables, APutOfAWatchedRecordThatAnotherProcessChangedIs89) {
  make_people();
  Peer peer({[&] {
    File file = File::open(path());
    Table people = file.table("PEOPLE");
    Record r = *people.get("BY_ID", 4);
    r["NAME"] = "Edsger";
    people.put(r);
    return std::string("changed");
  }});
  File file = File::open(path());
  Table people = file.table("PEOPLE");
  // The watch has to see the record before the other process rewrites it; otherwise there would be
  // no change to notice.
  Watch watch = people.watch(people.get("BY_ID", 4)->number());
  ASSERT_EQ(peer.next(), "changed");
  // The other process changed NAME and this one changes CITY. The put is refused all the same: the
  // changes are not merged, and the name written by the other process stays.
  watch.record()["CITY"] = "Austin";
  EXPECT_EQ(error_number([&] { watch.put(watch.record()); }), errc::kRecordChanged);
  EXPECT_EQ(people.get("BY_ID", 4).value()["NAME"].as_string(), "Edsger");
}

TEST_F(Tables, TheTableLockKeepsOtherProcessesOut) {
  make_people();
  Peer peer({[&] {
    // The statics outlive the step that fills them. As locals they would be destroyed at its
    // return, and the lock would be given up before this process asks for it.
    static std::optional<File> file;
    static std::optional<Table> people;
    static std::optional<TableLock> lock;
    file = File::open(path());
    people = file->table("PEOPLE");
    lock.emplace(people->lock());
    return std::string("locked");
  }, [&] {
    return std::string("still");
  }});
  ASSERT_EQ(peer.next(), "locked");
  File file = File::open(path());
  Table people = file.table("PEOPLE");
  EXPECT_EQ(error_number([&] { (void)people.lock(); }), errc::kTableLocked);
}

TEST_F(Tables, AnEncipheredTableReadsOnlyWithItsOwnerPassword) {
  {
    File file = File::open(path(), {.create = true, .owner = "swordfish"});
    Table t = file.create("T", Schema::from_json(R"({"fields": [{"name": "SECRET", "type": "STRING", "size": 16}]})"));
    Record r = t.new_record();
    r["SECRET"] = "the eagle lands";
    t.add(r);
  }
  // The block above has closed the file, so these opens start from the data on disk. A missing and
  // a wrong password give the same error as a file of another kind, and File::open raises it
  // before any table is named.
  EXPECT_EQ(error_number([&] { (void)File::open(path()); }), errc::kNotADataFile);
  EXPECT_EQ(error_number([&] { (void)File::open(path(), {.owner = "sword"}); }), errc::kNotADataFile);
  // Looks at the raw bytes of the file, without the library: the text that was stored must not
  // appear in them.
  EXPECT_EQ(platform::testing::read_whole_file(path() + ".VLR").find("eagle"), std::string::npos);
  File file = File::open(path(), {.access = Access::kReadOnly, .owner = "swordfish"});
  Table t = file.table("T");
  EXPECT_EQ(t.records().begin()->operator[]("SECRET").as_string(), "the eagle lands");
  Record r = t.new_record();
  EXPECT_EQ(error_number([&] { t.add(r); }), errc::kAccessDenied);
}

// A data file this process already holds open is shared with a second open
// only when that open gives the same owner password.
TEST_F(Tables, AnOpenEncipheredFileIsNotSharedWithoutItsOwnerPassword) {
  File file = File::open(path(), {.create = true, .owner = "swordfish"});
  Table t = file.create("T", Schema::from_json(R"({"fields": [{"name": "SECRET", "type": "STRING", "size": 16}]})"));
  Record r = t.new_record();
  r["SECRET"] = "the eagle lands";
  t.add(r);
  // Unlike in the test before, the file is still open in this process. The password must be
  // compared before that open is shared, or the second handle would read the table without it.
  EXPECT_EQ(error_number([&] { (void)File::open(path()).table("T"); }), errc::kNotADataFile);
  EXPECT_EQ(error_number([&] { (void)File::open(path(), {.owner = "sword"}).table("T"); }),
            errc::kNotADataFile);
  File again = File::open(path(), {.owner = "swordfish"});
  EXPECT_EQ(again.table("T").records().begin()->operator[]("SECRET").as_string(), "the eagle lands");
}

}  // namespace
}  // namespace vlr::api
