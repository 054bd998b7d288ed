/*
 * Quotes single values for writing, and splits a stdio stream into rows one byte at a time. next()
 * is the state machine: it takes bytes through get(), which counts them, and looks one ahead with
 * peek() to tell a doubled quote from a closing one and CR LF from a lone CR. Line number and byte
 * count carry over between calls, so one reader must stay with its stream.
 */
#include "csv.h"

#include <cerrno>
#include <cstring>

namespace vlrtool {
namespace {
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
}

std::string csv_quoted(std::string_view value) {
  // A value beginning as a byte order mark does is quoted too: first in a
  // file, a reader would take it for the file's own mark, or a broken one.
  const bool begins_with_mark = !value.empty() && value.front() == kByteOrderMark[0];
  if (value.find_first_of(",\"\r\n") == std::string_view::npos && !begins_with_mark) return std::string(value);
  std::string out = "\"";
  for (char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

int CsvReader::get() {
  const int c = getc_unlocked(in_);
  if (c != EOF) ++consumed_;
  return c;
}

int CsvReader::peek() {
  const int c = getc_unlocked(in_);
  if (c != EOF) std::ungetc(c, in_);
  return c;
}

CsvReader::Status CsvReader::fail(std::string problem) {
  problem_ = std::move(problem);
  return Status::kError;
}

CsvReader::Status CsvReader::next(std::vector<std::string>& values) {
  values.clear();
  if (!started_) {
    started_ = true;
    for (std::size_t i = 0; i < 3; ++i) {
      const int c = get();
      if (c == static_cast<unsigned char>(kByteOrderMark[i])) continue;
      // The byte goes back uncounted so that the first row starts with it; at i == 0 that is
      // ordinary input without a mark.
      if (c != EOF) std::ungetc(c, in_), --consumed_;
      if (i > 0) return fail("the input begins with a broken byte order mark");
      break;
    }
  }
  // Taken before the row is read, since line ends inside quoted values move line_ on.
  row_line_ = line_;
  std::string value;
  std::size_t length = 0;
  bool quoted = false, was_quoted = false, any = false, any_quote = false;
  for (;;) {
    const int c = get();
    if (c == EOF) {
      if (std::ferror(in_)) return fail(std::string("cannot be read: ") + std::strerror(errno));
      if (quoted) return fail("a quoted value is not closed before the end of the input");
      // Nothing came since the last line end: a final line end adds no row, while a last row
      // without one still counts.
      if (!any) return Status::kEnd;
      values.push_back(std::move(value));
      blank_ = values.size() == 1 && values[0].empty() && !any_quote;
      return Status::kRow;
    }
    any = true;
    // Counts the line end and the quotes too, but a doubled quote once, as its second byte is
    // taken further down.
    if (++length > longest_row_) {
      return fail("the row is longer than " + std::to_string(longest_row_) + " bytes");
    }
    if (c == '\n') ++line_;
    if (quoted) {
      if (c == '"' && peek() == '"') {
        get();
        value += '"';
      } else if (c == '"') {
        quoted = false;
      } else {
        value += static_cast<char>(c);
      }
      continue;
    }
    // A CR without LF after it goes on as an ordinary byte of the row.
    if (c == '\r' && peek() == '\n') continue;
    if (c == ',' || c == '\n') {
      values.push_back(std::move(value));
      value.clear();
      was_quoted = false;
      if (c == '\n') {
        blank_ = values.size() == 1 && values[0].empty() && !any_quote;
        return Status::kRow;
      }
      continue;
    }
    if (was_quoted) return fail("text after the closing quote of a value");
    if (c == '"') {
      if (!value.empty()) return fail("a quote inside a value that does not begin with one");
      quoted = was_quoted = any_quote = true;
      continue;
    }
    value += static_cast<char>(c);
  }
}

}  // namespace vlrtool
