// CSV as the tool reads and writes it: values separated by commas, rows by
// a line end (LF or CR LF); a value holding a comma, a quote or a line end
// is quoted, with its quotes doubled. The reader takes its input in one
// pass, so a pipe works as well as a file, and refuses what it cannot read
// instead of ending early.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace vlrtool {

std::string csv_quoted(std::string_view value);

class CsvReader {
 public:
  // The longest row taken, in bytes: far above any record, room for a
  // large BLOB in base64.
  static constexpr std::size_t kLongestRow = std::size_t{256} << 20;

  enum class Status { kRow, kEnd, kError };

  explicit CsvReader(std::FILE* in, std::size_t longest_row = kLongestRow)
      : in_(in), longest_row_(longest_row) {}

  // The next row's values. A UTF-8 byte order mark before the first row is
  // passed over. kError leaves the reason in problem().
  Status next(std::vector<std::string>& values);

  // The line the last row began on, from 1.
  std::uint64_t line() const { return row_line_; }
  // Bytes consumed so far.
  std::uint64_t consumed() const { return consumed_; }
  const std::string& problem() const { return problem_; }
  // Whether the last row was an empty line; a row of one empty quoted
  // value ("") is none.
  bool blank() const { return blank_; }

 private:
  int get();
  int peek();
  Status fail(std::string problem);

  std::FILE* in_;
  std::size_t longest_row_;
  std::uint64_t line_ = 1;
  std::uint64_t row_line_ = 0;
  std::uint64_t consumed_ = 0;
  bool started_ = false;
  bool blank_ = false;
  std::string problem_;
};

}  // namespace vlrtool
