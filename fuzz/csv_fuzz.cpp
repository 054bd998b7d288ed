// Feeds arbitrary bytes to the CSV reader of `vlr import` and `create
// --from`. Any input must read as rows up to its end or to one refusal,
// never a crash, a hang, a leak or undefined behaviour; and every row read,
// written out again with the tool's own quoting, must read back as the
// same values.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/vlr/csv.h"

namespace {

// Far below the tool's own, so that a long row is refused quickly.
constexpr std::size_t kLongestRow = 1 << 16;

std::vector<std::vector<std::string>> read_rows(const std::string& bytes, bool& refused) {
  std::vector<std::vector<std::string>> rows;
  refused = false;
  std::FILE* in = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "r");
  if (in == nullptr) return rows;
  vlrtool::CsvReader reader(in, kLongestRow);
  std::vector<std::string> values;
  for (;;) {
    const vlrtool::CsvReader::Status status = reader.next(values);
    if (status == vlrtool::CsvReader::Status::kRow) {
      rows.push_back(values);
      continue;
    }
    refused = status == vlrtool::CsvReader::Status::kError;
    if (refused && reader.problem().empty()) std::abort();
    break;
  }
  std::fclose(in);
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;  // fmemopen wants at least one byte
  bool refused = false;
  const auto rows = read_rows(std::string(reinterpret_cast<const char*>(data), size), refused);
  std::string written;
  for (const auto& row : rows) {
    for (std::size_t v = 0; v < row.size(); ++v) written += (v == 0 ? "" : ",") + vlrtool::csv_quoted(row[v]);
    written += "\n";
  }
  if (rows.empty()) return 0;
  bool refused_again = false;
  if (read_rows(written, refused_again) != rows || refused_again) std::abort();
  return 0;
}
