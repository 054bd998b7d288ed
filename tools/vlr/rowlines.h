// How the record commands print rows: as text (NAME=value pairs, text in
// quotes), as CSV (one line of values under a line of names) or as JSON
// (an array of objects, an array's elements gathered into a list). dump
// prints records with them and sql the rows of its queries, so both read
// alike.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fieldtext.h"

namespace vlrtool {

enum class Format { kText, kCsv, kJson };

// Reads "text", "csv" or "json"; false for anything else.
bool parse_format(std::string_view name, Format& format);

// One shown value: its column's name and its text, with how JSON writes it.
struct Shown {
  std::string name;
  std::string text;
  FieldValue::Kind kind;
  int array = -1;  // the array it belongs to (JSON gathers it), -1 for none
};

// One row in the format; first says whether it is the first JSON object.
// array_names names each array a Shown belongs to.
std::string line_of(const std::vector<Shown>& row, Format format, bool first,
                    const std::vector<std::string>& array_names = {});

// The line of column names a CSV output begins with.
std::string csv_heading(const std::vector<std::string>& names);

}  // namespace vlrtool
