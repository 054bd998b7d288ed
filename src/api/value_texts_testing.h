// The table of texts and stored values of dates and times (value_texts.tsv
// beside this file), as the library's, the tool's and the Python module's
// tests read it: each checks its own road against the same rows.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vlr::api {

struct ValueTextCase {
  bool is_date = true;
  std::optional<std::string> text;     // nothing: the stored number is set as it is
  std::optional<std::int64_t> stored;  // nothing: the text is refused
  std::string printed;
  int line = 0;
};

inline std::vector<ValueTextCase> value_text_cases() {
  const char* top = std::getenv("VLR_SOURCE_DIR");
  const std::string path = std::string(top == nullptr ? "." : top) + "/src/api/value_texts.tsv";
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::vector<ValueTextCase> cases;
  std::string row;
  for (int line = 1; std::getline(in, row); ++line) {
    if (row.empty() || row[0] == '#') continue;
    std::vector<std::string> columns(1);
    for (char c : row) {
      if (c == '\t') {
        columns.emplace_back();
      } else {
        columns.back() += c;
      }
    }
    columns.resize(4);
    ValueTextCase c;
    c.is_date = columns[0] == "DATE";
    if (columns[1] != "-") c.text = columns[1];
    if (columns[2] != "refused") c.stored = std::stoll(columns[2]);
    c.printed = columns[3];
    c.line = line;
    cases.push_back(c);
  }
  return cases;
}

}  // namespace vlr::api
