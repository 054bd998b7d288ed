/*
 * Helpers that check an export against vlr dump's CSV of the same table. The fixture builds a
 * filled and an empty table and imports rows with tied keys; its dump() runs the tool and hands
 * the output to parse_csv. expect_same_rows then pairs the columns by name and compares value by
 * value, allowing for the different ways the two sides write one value. The key orders give the
 * SQL sorting to set beside a dump by key.
 */
#include "export_testing.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "csv.h"
#include "fieldtext.h"
#include "kinds_testing.h"

namespace vlrtool::testing {
namespace {

// The whole text must be a number. strtod also reads nan and inf, which is why same_value has to
// deal with NaN.
bool as_number(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return *end == '\0';
}

std::string from_hex(const std::string& text) {
  std::string bytes;
  // Starts behind the \x prefix and takes two digits a byte, so \x4142 gives the bytes AB.
  for (std::size_t i = 2; i + 1 < text.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

// A time without the hundredths' trailing zeros: 12:30:00.50 is 12:30:00.5.
std::string short_time(std::string text) {
  if (text.size() != 11 || text[2] != ':' || text[8] != '.') return text;
  while (text.back() == '0') text.pop_back();
  // The point stops the stripping of zeros, so 12:30:00.00 becomes 12:30:00 and the seconds keep
  // theirs.
  if (text.back() == '.') text.pop_back();
  return text;
}

// Whether an exported value is the dumped one: the same text, the same
// number (a float widened to a double included), the same bytes (hex
// against base64), a boolean or a time.
bool same_value(const std::string& dumped, const std::string& exported) {
  if (dumped == exported || short_time(dumped) == exported) return true;
  if (exported.rfind("\\x", 0) == 0) return base64_encode(from_hex(exported)) == dumped;
  double a = 0, b = 0;
  if (as_number(dumped, a) && as_number(exported, b)) {
    // NaN never equals itself and needs its own test. The comparison as floats accepts 0.1 beside
    // 0.10000000149011612, the same float widened to a double.
    return a == b || (std::isnan(a) && std::isnan(b)) || static_cast<float>(a) == static_cast<float>(b);
  }
  return (dumped == "true" && exported == "t") || (dumped == "false" && exported == "f");
}

}  // namespace

Rows parse_csv(const std::string& text) {
  std::FILE* in = ::fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
  CsvReader reader(in);
  Rows rows;
  std::vector<std::string> values;
  while (reader.next(values) == CsvReader::Status::kRow) rows.push_back(values);
  std::fclose(in);
  return rows;
}

void expect_same_rows(const Rows& dumped, const Rows& exported, const std::vector<std::string>& overlays) {
  ASSERT_FALSE(dumped.empty());
  ASSERT_FALSE(exported.empty());
  ASSERT_EQ(exported.size(), dumped.size());
  std::map<std::string, std::size_t> dumped_at;
  for (std::size_t c = 0; c < dumped[0].size(); ++c) dumped_at[dumped[0][c]] = c;
  // Overlays are dumped but not exported, so they make up the whole difference in column count.
  EXPECT_EQ(exported[0].size() + overlays.size(), dumped[0].size());
  for (std::size_t c = 0; c < exported[0].size(); ++c) {
    const std::string& name = exported[0][c];
    // Must come before the lookups below, since operator[] on an unknown name would add it as
    // column 0.
    ASSERT_EQ(dumped_at.count(name), 1u) << name;
    for (std::size_t r = 1; r < dumped.size(); ++r) {
      EXPECT_TRUE(same_value(dumped[r][dumped_at[name]], exported[r][c]))
          << name << " row " << r << ": " << dumped[r][dumped_at[name]] << " / " << exported[r][c];
    }
  }
}

std::vector<std::string> first_values(const Rows& rows, bool header) {
  std::vector<std::string> out;
  for (std::size_t r = header ? 1 : 0; r < rows.size(); ++r) out.push_back(rows[r].empty() ? "" : rows[r][0]);
  return out;
}

// The second text leaves nulls to SQLite, which sorts them lowest. PostgreSQL sorts them highest,
// so the third spells out NULLS LAST and NULLS FIRST to get the same order.
const std::vector<KeyOrder>& kinds_key_orders() {
  static const std::vector<KeyOrder> orders = {
      {"BY_ID", "\"ID\"", "\"ID\""},
      {"BY_NAME", "\"NAME\" COLLATE NOCASE", "lower(\"NAME\")"},
      {"BY_ZIP", "\"ZIP\" DESC, \"BORN\"", "\"ZIP\" DESC NULLS LAST, \"BORN\" NULLS FIRST"},
  };
  return orders;
}

void ExportTool::SetUp() {
  ASSERT_EQ(make_kinds_table(data_, "KINDS", true), 0);
  ASSERT_EQ(make_kinds_table(data_, "EMPTY", false), 0);
  // Rows whose key values tie, so that the order within a tie counts too,
  // and a memo with a line that would end COPY data.
  const std::string more = folder_ + "/more.csv";
  std::FILE* f = std::fopen(more.c_str(), "wb");
  std::fputs("ID,NAME,ZIP,BORN,NOTES\n7,ADA,SW1,2000-01-01,\n8,Bob,SW1,,\"one\n\\.\ntwo\"\n9,bob,10001,1999-12-31,\n", f);
  // Closed before the import runs, so the buffered rows are in the file.
  std::fclose(f);
  ASSERT_EQ(run({"import", data_ + "\\!KINDS", "--from", more}).status, 0);
}

Rows ExportTool::dump(const std::string& table, const std::string& key) {
  std::vector<std::string> args = {"dump", data_ + "\\!" + table, "--format", "csv"};
  // An empty key leaves the option out, and the dump comes in record-number order.
  if (!key.empty()) args.insert(args.end(), {"--key", key});
  return parse_csv(run(args).out);
}

}  // namespace vlrtool::testing
