// The virtual tables through SQLite's own interface, through the sqlite3
// shell's .load and through vlr sql: columns and values as the SQLite
// export has them, the walk bounded by keys (counted in records read),
// joins within one file and across two, writes refused, and a writer in
// another process committing while queries run.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tools/vlr/tool_testing.h"
#include "vellanor/vellanor.h"
#include "vtabmodule.h"

namespace {

using vlrtool::testing::run_tool;
using vlrtool::testing::slurp;

// The expected row counts and read limits below are worked out from this number. It is a multiple
// of both 500 and 4, so the populations run through exactly two cycles and each country gets 250
// cities.
constexpr int kCities = 1000;
// SetUp pairs these codes by position with the names France, Germany and so on, and gives city i
// the code at i % 4. Reordering them changes the expected joins and group results.
constexpr const char* kCountries[] = {"UK", "FR", "DE", "NL"};

// BY_CODE lets no code occur twice, so an equality on it can end after one record. The other two
// keys need the duplicates flag: cities i and i + 500 share their population and, as 500 is a
// multiple of 4, their country too. BY_COUNTRY puts the country first, so a fixed country with a
// range of populations is one stretch of the key.
const char* kCitiesSchema = R"({
  "fields": [
    {"name": "CODE", "type": "STRING", "size": 5},
    {"name": "NAME", "type": "STRING", "size": 20},
    {"name": "POPULATION", "type": "LONG"},
    {"name": "COUNTRY", "type": "STRING", "size": 2}
  ],
  "keys": [
    {"name": "BY_CODE", "components": [{"field": "CODE"}]},
    {"name": "BY_POPULATION", "components": [{"field": "POPULATION"}], "flags": ["duplicates"]},
    {"name": "BY_COUNTRY", "components": [{"field": "COUNTRY"}, {"field": "POPULATION"}], "flags": ["duplicates"]}
  ]
})";

const char* kCountriesSchema = R"({
  "fields": [{"name": "CODE", "type": "STRING", "size": 2}, {"name": "NAME", "type": "STRING", "size": 20}],
  "keys": [{"name": "BY_CODE", "components": [{"field": "CODE"}]}]
})";

// The key takes duplicates because SetUp stocks city 5 twice.
const char* kStockSchema = R"({
  "fields": [{"name": "CITY", "type": "STRING", "size": 5}, {"name": "ITEMS", "type": "LONG"}],
  "keys": [{"name": "BY_CITY", "components": [{"field": "CITY"}], "flags": ["duplicates"]}]
})";

// Every kind of value a column can show.
const char* kKindsSchema = R"({
  "fields": [
    {"name": "ID", "type": "LONG"},
    {"name": "LOW", "type": "SHORT", "over": "ID"},
    {"name": "NAME", "type": "STRING", "size": 12},
    {"name": "PRICE", "type": "DECIMAL", "size": 5, "decimals": 2},
    {"name": "HUGE", "type": "DECIMAL", "size": 12, "decimals": 3},
    {"name": "SCORES", "type": "SHORT", "dimensions": [3]},
    {"name": "ADDRESS", "type": "GROUP", "members": [
      {"name": "STREET", "type": "CSTRING", "size": 20},
      {"name": "ZIP", "type": "PSTRING", "size": 9}
    ]},
    {"name": "BORN", "type": "DATE"},
    {"name": "AT", "type": "TIME"},
    {"name": "RATIO", "type": "DOUBLE"},
    {"name": "SMALL", "type": "BYTE"}
  ],
  "memos": [
    {"name": "NOTES", "type": "MEMO", "size": 200},
    {"name": "PHOTO", "type": "BLOB", "size": 0, "binary": true}
  ],
  "keys": [{"name": "BY_ID", "components": [{"field": "ID"}]}]
})";

// The codes of the cities: C0000 on, and two whose order tells bytes from
// characters: one with a control character, one with a letter beyond ASCII.
std::string city_code(int i) {
  // A tab sorts below both the space and the digits, so this code lies before C0000. It also takes
  // the place of C0010, which therefore does not exist.
  if (i == 10) return "C\t01";
  // The letter takes two bytes in UTF-8, so the code is four bytes but three characters long. It
  // sorts after all the codes that begin with C.
  if (i == 11) return "Z\xc3\xbcr";  // Zür
  char code[8];
  // For i up to 999 this gives five characters, exactly the size of the CODE field; a sixth would
  // still fit the buffer but not the field.
  std::snprintf(code, sizeof code, "C%04d", i);
  return code;
}

// Each population twice: 0, 1000, ... 499000.
int population(int i) { return (i * 7919) % 500 * 1000; }

// Gives each test a new temporary folder with two files: the shop, holding 1000 cities and 4
// countries, and the stock, holding 4 records that refer to cities by code. The handles used to
// fill them are local to SetUp, so a test opens the files itself, through the library, a
// Connection or the tool. Tests may add tables or records freely, as the folder is removed after
// each one.
class SqlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "vlrsql-XXXXXX").string();
    // mkdtemp writes the name it chose over the X's in place, so it needs the string's own
    // writable buffer, and the folder's path can be taken from pattern only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    shop_ = folder_ + "/shop.vlr";
    stock_ = folder_ + "/stock.vlr";
    vlr::File shop = vlr::File::open(shop_, {.create = true});
    vlr::Table cities = shop.create("CITIES", vlr::Schema::from_json(kCitiesSchema));
    {
      // One transaction covers all the cities, so filling the table takes a single commit.
      vlr::Transaction tx(shop);
      for (int i = 0; i < kCities; ++i) {
        vlr::Record r = cities.new_record();
        r["CODE"] = city_code(i);
        r["NAME"] = "City " + std::to_string(i);
        // 7919 % 500 is 419, which has no factor in common with 500, so 500 cities in a row get
        // 500 different populations in scattered order. City 3 gets 23757 % 500 = 257, that is
        // 257000. Key order thus differs from the order of adding, which a wrong walk would show.
        r["POPULATION"] = population(i);
        // The country also fixes the population's remainder: UK cities have the multiples of 4000.
        // From 100000 to 200000 there are 26 of those, each held by two cities, which makes the 52
        // rows a case below expects.
        r["COUNTRY"] = kCountries[i % 4];
        cities.add(r);
      }
      tx.commit();
    }
    vlr::Table countries = shop.create("COUNTRIES", vlr::Schema::from_json(kCountriesSchema));
    const char* names[] = {"United Kingdom", "France", "Germany", "Netherlands"};
    for (int c = 0; c < 4; ++c) {
      vlr::Record r = countries.new_record();
      r["CODE"] = kCountries[c];
      r["NAME"] = names[c];
      countries.add(r);
    }
    vlr::File stock = vlr::File::open(stock_, {.create = true});
    vlr::Table items = stock.create("STOCK", vlr::Schema::from_json(kStockSchema));
    // City 5 comes twice, so a join must give it two rows, or a sum of 20 when grouped.
    for (int i : {3, 5, 5, 700}) {
      vlr::Record r = items.new_record();
      r["CITY"] = city_code(i);
      r["ITEMS"] = i * 2;
      items.add(r);
    }
  }

  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string folder_, shop_, stock_;
};

// An in-memory SQLite with the module, the shop's tables as virtual
// tables and a plain copy of CITIES to check answers against.
class Connection {
 public:
  // The module has to be registered before a virtual table can name it. No table name is passed,
  // so the virtual table's own name, cities, picks CITIES. With copy set, plain takes all rows
  // through the module once, which already moves the read counter; a test that makes a table
  // called plain itself must pass false.
  explicit Connection(const std::string& shop, bool copy = true) {
    EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    EXPECT_EQ(vlrsql::register_module(db_), SQLITE_OK);
    exec("CREATE VIRTUAL TABLE cities USING vellanor('" + shop + "')");
    if (copy) exec("CREATE TABLE plain AS SELECT * FROM cities");
  }
  // sqlite3_close refuses to close while a statement is unfinalized, so code that prepares one on
  // db() has to finalize it before the Connection goes.
  ~Connection() { sqlite3_close(db_); }

  void exec(const std::string& sql) {
    char* message = nullptr;
    // The message is streamed only after the comparison has run the call, so it is set by then.
    // SQLite allocated it, hence sqlite3_free, which takes null as well.
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << sql << ": " << (message ? message : "");
    sqlite3_free(message);
  }

  // The rows, each as its values joined by |.
  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> out;
    sqlite3_stmt* statement = nullptr;
    // Only the first statement of the text is run, as no tail is asked for. If preparing fails,
    // statement stays null: sqlite3_step then answers SQLITE_MISUSE, the loop ends at once, the
    // check after it fails too, and finalizing null does nothing.
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
    int stepped;
    while ((stepped = sqlite3_step(statement)) == SQLITE_ROW) {
      std::string row;
      for (int c = 0; c < sqlite3_column_count(statement); ++c) {
        if (c > 0) row += '|';
        // SQLite converts a value of another type to text here and gives a null pointer for an SQL
        // NULL, which is written as the word NULL. Text is taken up to its first zero byte.
        const unsigned char* text = sqlite3_column_text(statement, c);
        row += text != nullptr ? reinterpret_cast<const char*>(text) : "NULL";
      }
      out.push_back(row);
    }
    EXPECT_EQ(stepped, SQLITE_DONE) << sql << ": " << sqlite3_errmsg(db_);
    sqlite3_finalize(statement);
    return out;
  }

  // The count runs on from query to query, so a test reads it before and after and takes the
  // difference. Asking for it walks no table and adds nothing.
  long long records_read() { return std::stoll(rows("SELECT vellanor_records_read()").at(0)); }

  sqlite3* db() { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// Runs each condition against the virtual table and against the plain copy, which SQLite answers
// by itself. Equal rows show that bounding the walk lost or added nothing; the read limit shows
// that the walk was bounded at all.
TEST_F(SqlTest, KeyBoundsReadOnlyWhatTheQueryNeeds) {
  struct Case {
    const char* where;
    std::size_t rows;
    // An upper limit, not an exact count: a walk often has to read one record past the range to
    // learn that it has ended.
    long long most_reads;
  };
  // POPULATION BETWEEN 10000 AND 20000 covers 11 values held by two cities each, so 22 rows, and
  // one more read finds the end. POPULATION > 400000 gives 99 * 2 = 198 rows and no extra read,
  // since the key ends there. A limit of kCities marks a condition that may cost a walk of the
  // whole table.
  const Case cases[] = {
      {"CODE = 'C0500'", 1, 1},
      {"CODE = 'C05'", 0, 1},
      {"CODE = 'far too long'", 0, 0},
      {"CODE >= 'C0100' AND CODE < 'C0200'", 100, 102},
      {"CODE > 'Zu'", 1, 1},                   // Zür: ü lies after u in both orders
      {"CODE >= 'Z\xc3\xbc'", 1, kCities},     // a bound beyond ASCII is left to SQLite
      {"CODE > 'C' AND CODE < 'C0'", 1, 2},    // C<tab>01 shows shorter than its padding
      {"CODE < 'C '", 1, kCities},  // ends past every C: a padding space may pass it
      {"CODE <= 'C0002'", 4, 5},  // C<tab>01 too
      {"POPULATION > 400000", 198, 198},
      {"POPULATION BETWEEN 10000 AND 20000", 22, 23},
      {"POPULATION > 1000.5 AND POPULATION <= 3000", 4, 5},
      {"POPULATION > 1e12", 0, 0},
      {"POPULATION < -5", 0, 1},
      {"POPULATION = 7000.5", 0, 0},
      {"POPULATION = '7000'", 2, kCities},  // text meets the column's affinity in SQLite
      {"COUNTRY = 'UK' AND POPULATION BETWEEN 100000 AND 200000", 52, 53},
      {"COUNTRY = 'UK' AND CODE = 'C0004'", 1, 1},
      {"record = 7", 1, 1},
      {"record BETWEEN 10 AND 19", 10, 11},
      {"record > 990", 11, 11},
      {"NAME = 'City 5'", 1, kCities},  // no key: every record
  };
  Connection sql(shop_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    const std::string columns = "SELECT record, CODE, POPULATION, COUNTRY FROM ";
    // The walk may follow any key while the copy is read in its own order, so both are sorted by
    // record to make the two lists comparable.
    const std::string rest = std::string(" WHERE ") + c.where + " ORDER BY record";
    const long long before = sql.records_read();
    const std::vector<std::string> got = sql.rows(columns + "cities" + rest);
    const long long read = sql.records_read() - before;
    EXPECT_EQ(got, sql.rows(columns + "plain" + rest));
    // Comparing with the copy alone would also pass if both queries found nothing, so the number
    // of rows is checked too.
    EXPECT_EQ(got.size(), c.rows);
    EXPECT_LE(read, c.most_reads);
  }
}

// Dates and times are ISO text in SQL; a key on them is bounded by that text.
TEST_F(SqlTest, DatesAndTimesBoundAWalkByTheirText) {
  {
    vlr::File shop = vlr::File::open(shop_);
    // AT is the second component, so a fixed DAY with a range of AT is one stretch of the key. DAY
    // alone has several records with the same value, and the five records without a date are alike
    // in both, hence the duplicates flag.
    vlr::Table events = shop.create("EVENTS", vlr::Schema::from_json(R"({
      "fields": [{"name": "DAY", "type": "DATE"}, {"name": "AT", "type": "TIME"}, {"name": "N", "type": "LONG"}],
      "keys": [{"name": "BY_DAY", "components": [{"field": "DAY"}, {"field": "AT"}], "flags": ["duplicates"]}]
    })"));
    const std::chrono::sys_days first{std::chrono::year(2020) / std::chrono::January / 1};
    // The five negative steps add records with neither DAY nor AT, which SQL shows as NULL. The
    // other 400 cover 200 days, from 2020-01-01 to 2020-07-18.
    for (int i = -5; i < 400; ++i) {
      vlr::Record r = events.new_record();
      if (i >= 0) r["DAY"] = vlr::Date{first + std::chrono::days(i / 2)};  // two a day
      // A time counts hundredths of a second from midnight: 720000 / 100 / 3600 is 2 hours.
      if (i >= 0) r["AT"] = vlr::Time(i % 2 * 720000);                     // at midnight and at two
      r["N"] = i;
      events.add(r);
    }
    vlr::Record no_date = events.new_record();
    no_date["DAY"] = 20200230;  // stored as it is: no date, so SQL sees the number
    events.add(no_date);
  }
  struct Case {
    const char* where;
    std::size_t rows;
    long long most_reads;
  };
  // The table holds 5 records without a date, 400 with one and 1 with a number that is no date; a
  // limit of 406 therefore allows a full walk. March has 31 days of two records, so 62 rows and
  // one read past the end. For '2020-06x' the 60 records of June are read and dropped, and the 36
  // of July are the result: 96 reads.
  const Case cases[] = {
      {"DAY = '2020-02-01'", 2, 3},
      {"DAY = '2020-2-1'", 0, 0},
      {"DAY = 20200230", 1, 406},  // the number shown for no date; SQLite finds it
      {"DAY >= '2020-03' AND DAY < '2020-04'", 62, 63},
      {"DAY BETWEEN '2020-01-10' AND '2020-01-19'", 20, 21},
      {"DAY > '2020-06-25'", 46, 46},
      {"DAY < '2020-01-03'", 5, 406},  // the number is less than any text: no end to the walk
      {"DAY > '2020-06x'", 36, 96},    // all of June read: its "-" lies before the "x"
      {"DAY = '2020-01-05' AND AT >= '01:00'", 1, 2},
      {"DAY = '2020-01-05' AND AT < '02:00:00.01'", 2, 3},
      {"DAY IS NULL", 5, 406},
  };
  // The copy of CITIES is left out because this test needs the name plain for its copy of EVENTS.
  Connection sql(shop_, false);
  sql.exec("CREATE VIRTUAL TABLE events USING vellanor('" + shop_ + "')");
  sql.exec("CREATE TABLE plain AS SELECT * FROM events");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    const std::string rest = std::string(" WHERE ") + c.where + " ORDER BY record";
    const long long before = sql.records_read();
    const std::vector<std::string> got = sql.rows("SELECT record, DAY, AT FROM events" + rest);
    const long long read = sql.records_read() - before;
    EXPECT_EQ(got, sql.rows("SELECT record, DAY, AT FROM plain" + rest));
    EXPECT_EQ(got.size(), c.rows);
    EXPECT_LE(read, c.most_reads);
  }
  // SQL orders the number before the dates, the key among them: SQLite sorts.
  EXPECT_EQ(sql.rows("SELECT DAY FROM events WHERE DAY IS NOT NULL ORDER BY DAY LIMIT 2"),
            (std::vector<std::string>{"20200230", "2020-01-01"}));
}

// A key that orders a component from high to low starts at the upper
// bound and ends past the lower one, and gives the order SQL asks either way.
TEST_F(SqlTest, ADescendingKeyWalksFromTheUpperBound) {
  {
    vlr::File shop = vlr::File::open(shop_);
    vlr::Table towns = shop.create("TOWNS", vlr::Schema::from_json(R"({
      "fields": [{"name": "POP", "type": "LONG"}, {"name": "NAME", "type": "STRING", "size": 10}],
      "keys": [{"name": "BY_SIZE", "components": [{"field": "POP", "descending": true}], "flags": ["duplicates"]}]
    })"));
    // The populations are 0, 10, ... 2990, each once, so the row counts of the cases follow from
    // the bounds.
    for (int i = 0; i < 300; ++i) {
      vlr::Record r = towns.new_record();
      r["POP"] = i * 10;
      std::string name = "T";
      name += std::to_string(i);
      r["NAME"] = name;
      towns.add(r);
    }
  }
  Connection sql(shop_, false);
  sql.exec("CREATE VIRTUAL TABLE towns USING vellanor('" + shop_ + "')");
  sql.exec("CREATE TABLE plain AS SELECT * FROM towns");
  struct Case {
    const char* query;  // after SELECT record, POP FROM the table
    std::size_t rows;
    long long most_reads;
    bool sorts;  // SQLite sorts: the walk does not give the order
  };
  // POP > 2000 starts at 2990, the key's first entry, gives 99 rows down to 2010 and ends on
  // reading 2000: 100 reads. POP < 50 starts at 40 and runs to the key's end, so its 5 rows need
  // no further read. ORDER BY POP has no bounds and walks the key backward; had SQLite sorted
  // instead, it would have read all 300 records for the 3 rows.
  const Case cases[] = {
      {"WHERE POP > 2000 ORDER BY record", 99, 100, true},
      {"WHERE POP BETWEEN 100 AND 200 ORDER BY record", 11, 12, true},
      {"WHERE POP < 50 ORDER BY record", 5, 5, true},
      {"WHERE POP = 1230", 1, 2, false},
      {"WHERE POP > 2900 ORDER BY POP DESC", 9, 10, false},
      {"ORDER BY POP LIMIT 3", 3, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const long long before = sql.records_read();
    const std::vector<std::string> got = sql.rows(std::string("SELECT record, POP FROM towns ") + c.query);
    const long long read = sql.records_read() - before;
    EXPECT_EQ(got, sql.rows(std::string("SELECT record, POP FROM plain ") + c.query));
    EXPECT_EQ(got.size(), c.rows);
    EXPECT_LE(read, c.most_reads);
    std::string plan;
    // The plan is asked for after the reads were counted. SQLite names a temporary B-tree in it
    // when it has to sort the rows itself, so that text tells whether the walk's own order was
    // accepted.
    for (const std::string& row : sql.rows(std::string("EXPLAIN QUERY PLAN SELECT * FROM towns ") + c.query)) {
      plan += row + "\n";
    }
    EXPECT_EQ(plan.find("TEMP B-TREE") != std::string::npos, c.sorts) << plan;
  }
}

// Checks that SQLite leaves out its own sort where the key already gives the order asked for, and
// that the rows come in the right order whether it sorts or not.
TEST_F(SqlTest, AKeyGivesTheOrder) {
  Connection sql(shop_);
  for (const char* order : {"POPULATION", "POPULATION DESC"}) {
    SCOPED_TRACE(order);
    const std::string query = std::string("SELECT POPULATION FROM cities WHERE POPULATION > 400000 ORDER BY ") + order;
    std::string plan;
    for (const std::string& row : sql.rows("EXPLAIN QUERY PLAN " + query)) plan += row + "\n";
    const bool descending = std::string(order).find("DESC") != std::string::npos;
    // Going backward is kept to walks without bounds: SQLite sorts then.
    EXPECT_EQ(plan.find("TEMP B-TREE") == std::string::npos, !descending) << plan;
    // Only POPULATION is selected because two cities share each value: with their record numbers
    // in the rows, the order within a pair could differ between the table and the copy without
    // being wrong.
    EXPECT_EQ(sql.rows(query), sql.rows(std::string("SELECT POPULATION FROM plain WHERE POPULATION > 400000 ORDER BY ") +
                                        order));
  }
  const long long before = sql.records_read();
  EXPECT_EQ(sql.rows("SELECT POPULATION FROM cities ORDER BY POPULATION DESC LIMIT 3"),
            (std::vector<std::string>{"499000", "499000", "498000"}));
  // Three rows for at most four reads mean that the walk began at the key's high end. A sort would
  // have had to read all 1000 cities first.
  EXPECT_LE(sql.records_read() - before, 4);
}

// Stores raw bytes in a DECIMAL field, once a valid number and once not, and checks that the
// second still reaches SQL as text instead of failing the query or passing for a number.
TEST_F(SqlTest, BytesNoValueSaysComeAsTheTextThatShowsThem) {
  const std::string odd = folder_ + "/odd.vlr";
  {
    vlr::File file = vlr::File::open(odd, {.create = true});
    vlr::Table t = file.create("ODD", vlr::Schema::from_json(
                                          R"({"fields": [{"name": "PRICE", "type": "DECIMAL", "size": 3, "decimals": 2}]})"));
    for (const char* bytes : {"\x01\x23\x45", "\x0a\x00\x00"}) {  // 123.45; a half byte that is no digit
      vlr::Record r = t.new_record();
      // The length is given as 3 because the second value contains zero bytes, at which a C string
      // would end after its first byte.
      r["PRICE"].set_bytes(std::as_bytes(std::span<const char>(bytes, 3)));
      t.add(r);
    }
  }
  Connection sql(shop_, false);
  sql.exec("CREATE VIRTUAL TABLE odd USING vellanor('" + odd + "', 'ODD')");
  // SQLite types each value and not the column, so one column can give a real in one row and text
  // in the next.
  EXPECT_EQ(sql.rows("SELECT PRICE, typeof(PRICE) FROM odd"),
            (std::vector<std::string>{"123.45|real", "0x0a0000|text"}));
}

// Tries each kind of change through SQL, expects an error that says why, and then counts the
// records through the library to see that the file was left as it was.
TEST_F(SqlTest, WritesAreRefused) {
  Connection sql(shop_, false);
  for (const char* change : {"INSERT INTO cities (CODE) VALUES ('X')", "UPDATE cities SET POPULATION = 1",
                             "DELETE FROM cities WHERE CODE = 'C0001'"}) {
    char* message = nullptr;
    EXPECT_NE(sqlite3_exec(sql.db(), change, nullptr, nullptr, &message), SQLITE_OK) << change;
    EXPECT_NE(std::string(message ? message : "").find("read-only"), std::string::npos) << change;
    sqlite3_free(message);
  }
  EXPECT_EQ(vlr::File::open(shop_, {.access = vlr::Access::kReadOnly}).table("CITIES").size(), std::size_t{kCities});
}

// A process adding records, one commit each, while queries run here: each
// statement sees a committed state, never one that goes back, and the
// last sees every record.
TEST_F(SqlTest, AWriterInAnotherProcessCommitsWhileQueriesRun) {
  constexpr int kAdded = 300;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  // The fork comes before a Connection exists, so the child inherits no SQLite handle, and each
  // process opens the shop for itself.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    int status = 0;
    // An exception must not leave this block: it would unwind into the test framework inside the
    // child, which would then go on as a second test run. It becomes exit status 1, which the
    // parent checks.
    try {
      vlr::File shop = vlr::File::open(shop_);
      vlr::Table cities = shop.table("CITIES");
      (void)!write(ready[1], "x", 1);
      for (int i = 0; i < kAdded; ++i) {
        vlr::Record r = cities.new_record();
        char code[8];
        std::snprintf(code, sizeof code, "N%04d", i);
        r["CODE"] = code;
        // All the cities of SetUp lie below 500000, so POPULATION >= 600000 picks out exactly the
        // records added here.
        r["POPULATION"] = 600000 + i;
        cities.add(r);
      }
    } catch (...) {
      status = 1;
    }
    // _exit skips destructors and exit handlers, so the child neither runs TearDown, which would
    // delete the folder under the parent, nor flushes output buffers copied by the fork.
    _exit(status);
  }
  // The parent has to close its copy of the write end: if the child ends before sending its byte,
  // read then returns 0 and the check fails, where an open copy would leave it waiting for ever.
  close(ready[1]);
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  Connection sql(shop_, false);
  long long last = 0;
  int done = 0, status = 0;
  while (done == 0) {
    // WNOHANG gives 0 while the child still runs. The query comes after this call, so the last
    // round of the loop always queries once more after the writer has ended.
    done = waitpid(child, &status, WNOHANG);
    const std::vector<std::string> row =
        sql.rows("SELECT count(*), (SELECT count(*) FROM cities WHERE POPULATION >= 600000) FROM cities");
    ASSERT_EQ(row.size(), 1u);
    // The row is both counts joined by |, such as 1120|120. stoll stops at the bar and gives the
    // first one, the count of all cities.
    const long long count = std::stoll(row[0]);
    EXPECT_GE(count, last);
    EXPECT_GE(count, kCities);
    EXPECT_LE(count, kCities + kAdded);
    last = count;
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(sql.rows("SELECT count(*) FROM cities"), std::vector<std::string>{std::to_string(kCities + kAdded)});
  EXPECT_EQ(sql.rows("SELECT POPULATION FROM cities WHERE CODE = 'N0299'"), std::vector<std::string>{"600299"});
}

// Runs a program with the input on its standard input; its output and
// errors go to files in folder.
vlrtool::testing::ToolRun run_program(const std::vector<std::string>& args, const std::string& folder,
                                      const std::string& input) {
  // Files instead of pipes let the parent simply wait: a program that writes much could fill a
  // pipe and block while nobody reads it.
  const std::string in = folder + "/program-in", out = folder + "/program-out", err = folder + "/program-err";
  {
    std::FILE* f = std::fopen(in.c_str(), "wb");
    std::fwrite(input.data(), 1, input.size(), f);
    // Closing flushes the input to the file, which must be complete before the child opens it.
    std::fclose(f);
  }
  const pid_t child = fork();
  if (child == 0) {
    const int fds[] = {open(in.c_str(), O_RDONLY), open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                       open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)};
    // Descriptors 0 to 2 are normally taken already, so the three opens return higher numbers and
    // no dup2 overwrites a descriptor that is still to be copied.
    for (int i = 0; i < 3; ++i) dup2(fds[i], i);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the arguments by this null pointer. It does not search PATH, so
    // args[0] has to be the path of the program.
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only if execv fails. 127 is what shells report for a command that cannot be found.
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A program ended by a signal has no exit status and gives -1, which matches no status a test
  // expects.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
}

// Drives the whole command: a join across the main and an attached file, the three output formats,
// the read counter, and the exit statuses, 1 when a file or a statement fails and 2 when the
// command line is wrong.
TEST_F(SqlTest, TheToolShowsEveryTableOfItsFiles) {
  const std::string join_files =
      "SELECT c.CODE, c.NAME, s.ITEMS FROM CITIES c JOIN s.STOCK s ON s.CITY = c.CODE ORDER BY s.rowid";
  auto run = [&](const std::string& query, const char* format) {
    return run_tool({"sql", shop_, "--attach", "s=" + stock_, "--format", format, query}, folder_);
  };
  vlrtool::testing::ToolRun r = run(join_files, "csv");
  EXPECT_EQ(r.status, 0) << r.err;
  // ITEMS is twice the city's number, so city 700 has 1400. Both records of city 5 appear, in the
  // order of the stock's records.
  EXPECT_EQ(r.out, "CODE,NAME,ITEMS\nC0003,City 3,6\nC0005,City 5,10\nC0005,City 5,10\nC0700,City 700,1400\n");
  r = run("SELECT n.NAME, count(*) AS cities, max(POPULATION) FROM CITIES c JOIN COUNTRIES n ON n.CODE = c.COUNTRY "
          "GROUP BY n.NAME ORDER BY n.NAME LIMIT 2",
          "json");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "[\n  {\"NAME\": \"France\", \"cities\": 250, \"max(POPULATION)\": 499000},\n"
            "  {\"NAME\": \"Germany\", \"cities\": 250, \"max(POPULATION)\": 498000}\n]\n");
  r = run("SELECT CODE, POPULATION / 3.0 AS third, NULL AS empty FROM CITIES WHERE CODE = 'C0003'", "text");
  EXPECT_EQ(r.status, 0) << r.err;
  // City 3 has 257000 people, and a third of that is 85666.67 when rounded. The NULL column keeps
  // its name and shows nothing after the equals sign.
  EXPECT_EQ(r.out, "CODE=\"C0003\" third=85666.66666666667 empty=\n");
  r = run("SELECT vellanor_records_read()", "text");
  // Making the virtual tables of both files reads no records, so the counter is still 0 when the
  // first statement runs.
  EXPECT_EQ(r.out, "vellanor_records_read()=0\n");

  r = run("DELETE FROM CITIES", "text");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("read-only"), std::string::npos) << r.err;
  r = run("SELECT nope FROM CITIES", "text");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no such column: nope"), std::string::npos) << r.err;
  r = run_tool({"sql", folder_ + "/missing.vlr", "SELECT 1"}, folder_);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("missing.vlr"), std::string::npos) << r.err;
  EXPECT_EQ(run_tool({"sql", shop_}, folder_).status, 2);
  // An --attach value without an equals sign is refused before a file is opened.
  EXPECT_EQ(run_tool({"sql", shop_, "SELECT 1", "--attach", "nameless"}, folder_).status, 2);
}

// The shared object in the sqlite3 shell: its columns and values are the
// SQLite export's, its joins span two files, its counter shows the bounds.
TEST_F(SqlTest, TheShellLoadsTheExtension) {
  // A build with sanitizers makes no shared object: the shell would not load one.
  if (std::string(VLR_SQLITE_MODULE_PATH).empty()) GTEST_SKIP() << "no loadable extension in this build";
  {
    vlr::File shop = vlr::File::open(shop_);
    vlr::Table kinds = shop.create("KINDS", vlr::Schema::from_json(kKindsSchema));
    for (int i = 1; i <= 3; ++i) {
      vlr::Record r = kinds.new_record();
      r["ID"] = i * 70000;
      // The literal is split because a hex escape takes in all the hex digits that follow, and the
      // c of "ce" is one.
      r["NAME"] = i == 2 ? "Gr\xc3\xa2" "ce" : "Ada";
      r["PRICE"] = "12.50";
      r["HUGE"] = "123456789012.345";
      r["SCORES"][1] = i;
      r["STREET"] = "Main St";
      r["ZIP"] = "12345";
      // The third record keeps BORN and AT unset, so the comparison with the export covers missing
      // dates and times too.
      if (i != 3) r["BORN"] = vlr::Date{std::chrono::year(1906), std::chrono::December, std::chrono::day(9)};
      if (i != 3) r["AT"] = vlr::Time(3360025);
      r["RATIO"] = 0.1 * i;
      r["SMALL"] = 255;
      r["NOTES"] = "a note";
      // The length of 6 is given because the bytes include a zero, at which a plain C string would
      // stop.
      r["PHOTO"] = vlr::Value::bytes(std::string("\x89PNG\0\x01", 6));
      kinds.add(r);
    }
  }
  const std::string exported = folder_ + "/export.db";
  // The export has to come after KINDS is filled, since the script compares the live tables with
  // it.
  ASSERT_EQ(run_tool({"export", shop_, "--sqlite", exported}, folder_).status, 0);
  // A dot command ends with its line, so .load stands on its own. EXCEPT gives the rows of its
  // left side that the right side lacks; asking both ways round and getting 0 twice shows that the
  // two tables hold the same rows.
  const std::string script = ".load " + std::string(VLR_SQLITE_MODULE_PATH) +
                             "\n"
                             "ATTACH '" + exported + "' AS x;\n"
                             "CREATE VIRTUAL TABLE k USING vellanor('" + shop_ + "', 'KINDS');\n"
                             "CREATE VIRTUAL TABLE temp.stock USING vellanor('" + stock_ + "', 'STOCK');\n"
                             "CREATE VIRTUAL TABLE cities USING vellanor('" + shop_ + "');\n"
                             "SELECT group_concat(name, ',') FROM pragma_table_info('k');\n"
                             "SELECT (SELECT group_concat(name, ',') FROM pragma_table_info('KINDS', 'x')) = "
                             "(SELECT group_concat(name, ',') FROM pragma_table_info('k'));\n"
                             "SELECT count(*) FROM (SELECT * FROM k EXCEPT SELECT * FROM x.KINDS);\n"
                             "SELECT count(*) FROM (SELECT * FROM x.KINDS EXCEPT SELECT * FROM k);\n"
                             "SELECT NAME, BORN, AT, typeof(NOTES), typeof(PHOTO), hex(PHOTO), PRICE, HUGE FROM k "
                             "WHERE ID = 140000;\n"
                             "SELECT count(*) FROM (SELECT * FROM cities EXCEPT SELECT * FROM x.CITIES);\n"
                             "SELECT vellanor_records_read();\n"
                             "SELECT c.NAME, sum(s.ITEMS) FROM stock s JOIN cities c ON c.CODE = s.CITY GROUP BY c.NAME "
                             "ORDER BY c.NAME;\n"
                             "SELECT vellanor_records_read();\n"
                             "CREATE VIRTUAL TABLE countries USING vellanor('" + shop_ + "');\n"
                             "SELECT n.NAME, count(*) FROM cities c JOIN countries n ON n.CODE = c.COUNTRY "
                             "GROUP BY n.NAME ORDER BY n.NAME;\n";
  const std::string sqlite3_shell = "/usr/bin/sqlite3";
  if (!std::filesystem::exists(sqlite3_shell)) GTEST_SKIP() << "no sqlite3 shell";
  const vlrtool::testing::ToolRun r = run_program({sqlite3_shell, "-batch", ":memory:"}, folder_, script);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Lines: the columns, the comparisons, the values, the counter, the join
  // of two files, the counter, the join of two tables of one file.
  std::vector<std::string> lines;
  // Takes one line for each newline found; text after the last newline would be left out, but the
  // shell ends each row with one.
  for (std::size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(r.out.substr(at, end - at));
  }
  ASSERT_EQ(lines.size(), 15u) << r.out;
  // LOW lies over ID and gets no column of its own. The array gives one column for each element,
  // and the group appears as its members, without ADDRESS itself.
  EXPECT_EQ(lines[0], "record,ID,NAME,PRICE,HUGE,SCORES[1],SCORES[2],SCORES[3],STREET,ZIP,BORN,AT,RATIO,SMALL,NOTES,PHOTO");
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 4), (std::vector<std::string>{"1", "0", "0"}));
  // This is the second record, as 140000 is 2 * 70000. Its time of 3360025 hundredths is 9 hours
  // (3240000), 20 minutes (120000) and a quarter of a second (25).
  EXPECT_EQ(lines[4], "Gr\xc3\xa2" "ce|1906-12-09|09:20:00.25|text|blob|89504E470001|12.5|123456789012.345");
  EXPECT_EQ(lines[5], "0");
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 7, lines.begin() + 10),
            (std::vector<std::string>{"City 3|6", "City 5|20", "City 700|1400"}));
  // The join reads the four stock records and, by its code, one city for each.
  EXPECT_EQ(std::stoll(lines[10]) - std::stoll(lines[6]), 8) << r.out;
  // Two tables of one file.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 11, lines.end()),
            (std::vector<std::string>{"France|250", "Germany|250", "Netherlands|250", "United Kingdom|250"}));
}

}  // namespace
