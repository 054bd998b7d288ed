/*
 * Turns rows of already shown values into output lines and leaves the writing to the caller.
 * parse_format picks the Format, and line_of then renders one row at a time in it. Nothing is kept
 * between calls, so the caller says through first where a JSON list starts. Text and JSON quote by
 * the value's kind, while CSV passes each text through csv_quoted.
 */
#include "rowlines.h"

#include "api/json.h"
#include "csv.h"

namespace vlrtool {
namespace {

std::string json_value(const Shown& shown) {
  switch (shown.kind) {
    case FieldValue::kNumber:
    case FieldValue::kBoolean: return shown.text;
    case FieldValue::kNothing: return "null";
    case FieldValue::kText:
    case FieldValue::kSpecial: return vlr::api::json_quote(shown.text);
  }
  return shown.text;
}

std::string text_value(const Shown& shown) {
  return shown.kind == FieldValue::kText ? vlr::api::json_quote(shown.text) : shown.text;
}

}  // namespace

// Leaves format untouched when the name is unknown.
bool parse_format(std::string_view name, Format& format) {
  if (name == "text") format = Format::kText;
  else if (name == "csv") format = Format::kCsv;
  else if (name == "json") format = Format::kJson;
  else return false;
  return true;
}

std::string line_of(const std::vector<Shown>& row, Format format, bool first,
                    const std::vector<std::string>& array_names) {
  std::string out;
  switch (format) {
    case Format::kText:
      for (std::size_t i = 0; i < row.size(); ++i) {
        if (i > 0) out += ' ';
        out += row[i].name;
        out += '=';
        out += text_value(row[i]);
      }
      return out + "\n";
    case Format::kCsv:
      for (std::size_t i = 0; i < row.size(); ++i) {
        if (i > 0) out += ',';
        out += csv_quoted(row[i].text);
      }
      return out + "\n";
    case Format::kJson:
      // The separator leads each object, so no row needs to know whether another follows; the
      // brackets around the list are not written here.
      out = first ? "  {" : ",\n  {";
      for (std::size_t i = 0; i < row.size(); ++i) {
        if (i > 0) out += ", ";
        if (row[i].array < 0) {
          out += vlr::api::json_quote(row[i].name) + ": " + json_value(row[i]);
          continue;
        }
        out += vlr::api::json_quote(array_names[static_cast<std::size_t>(row[i].array)]) + ": [";
        const int array = row[i].array;
        // Gathers only neighbouring values with the same array number, so an array's elements must
        // stand together in the row.
        for (bool first_value = true; i < row.size() && row[i].array == array; ++i, first_value = false) {
          if (!first_value) out += ", ";
          out += json_value(row[i]);
        }
        // Steps back for the outer ++i: elements at 1 to 3 end the inner loop at 4, and 3 lets the
        // outer loop go on at 4.
        --i;
        out += "]";
      }
      return out + "}";
  }
  return out;
}

std::string csv_heading(const std::vector<std::string>& names) {
  std::string line;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) line += ',';
    line += csv_quoted(names[i]);
  }
  return line + "\n";
}

}  // namespace vlrtool
