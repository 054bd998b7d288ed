// The table of texts and stored values of every kind (value_texts.tsv
// beside this file), as the library's and the tool's tests read it: each
// checks its own road against the same rows. The Python module's tests
// read the same file.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/valuetext.h"
#include "vellanor/schema.h"

namespace vlr::api {

struct ValueTextCase {
  std::string type;   // as the table writes it: "LONG(3)", "DECIMAL(5,2)"
  ValueShape shape;
  std::optional<std::string> text;     // nothing: the stored bytes are set as they are
  std::vector<std::uint8_t> stored;    // the field's bytes, when the text is taken
  std::optional<std::int64_t> number;  // the stored value, when the table gives it as a number
  ValueProblem::Kind refusal = ValueProblem::kNone;
  std::string printed;  // or the refusal's message
  int line = 0;
};

namespace value_texts_detail {

inline std::uint8_t type_code(const std::string& name) {
  for (unsigned code = 1; code < 256; ++code) {
    if (vlr::type_name(static_cast<vlr::FieldType>(code)) == name) return static_cast<std::uint8_t>(code);
  }
  throw std::runtime_error("no type " + name);
}

// "LONG" (its own size), "LONG(3)" (3 bytes), "DECIMAL(5,2)" (5 digits in 3 bytes, 2 places).
inline ValueShape shape_of(const std::string& type) {
  const std::size_t open = type.find('(');
  ValueShape shape;
  shape.type = type_code(type.substr(0, open));
  shape.size = vlr::fixed_size(static_cast<vlr::FieldType>(shape.type));
  if (open == std::string::npos) return shape;
  const int first = std::stoi(type.substr(open + 1));
  const std::size_t comma = type.find(',');
  if (comma == std::string::npos) {
    shape.size = first;
  } else {
    shape.size = (first + 1) / 2;
    shape.decimals = static_cast<std::uint8_t>(std::stoi(type.substr(comma + 1)));
  }
  return shape;
}

inline ValueProblem::Kind refusal_of(const std::string& stored) {
  if (stored == "malformed") return ValueProblem::kMalformed;
  if (stored == "out of range") return ValueProblem::kOutOfRange;
  if (stored == "too long") return ValueProblem::kTooLong;
  if (stored == "not writable") return ValueProblem::kNotWritable;
  return ValueProblem::kNone;
}

inline std::vector<std::uint8_t> stored_bytes(const std::string& stored, std::int32_t size,
                                              std::optional<std::int64_t>& number) {
  std::vector<std::uint8_t> bytes;
  if (stored.rfind("0x", 0) == 0) {
    for (std::size_t i = 2; i + 1 < stored.size(); i += 2) {
      bytes.push_back(static_cast<std::uint8_t>(std::stoul(stored.substr(i, 2), nullptr, 16)));
    }
    return bytes;
  }
  number = std::stoll(stored);
  const auto raw = static_cast<std::uint64_t>(*number);
  for (std::int32_t i = 0; i < size; ++i) {
    bytes.push_back(i < 8 ? static_cast<std::uint8_t>(raw >> (8 * i)) : *number < 0 ? 0xFF : 0x00);
  }
  return bytes;
}

}  // namespace value_texts_detail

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
    c.type = columns[0];
    c.shape = value_texts_detail::shape_of(columns[0]);
    if (columns[1] != "-") c.text = columns[1];
    c.refusal = value_texts_detail::refusal_of(columns[2]);
    if (c.refusal == ValueProblem::kNone) c.stored = value_texts_detail::stored_bytes(columns[2], c.shape.size, c.number);
    c.printed = columns[3];
    c.line = line;
    cases.push_back(c);
  }
  return cases;
}

// A schema with one field for each type the cases name (the table's type
// text: the field's name), standing alone where its type may, else over a
// STRING of its size.
struct TableOfTypes {
  std::map<std::string, std::string> field_of;
  vlr::Schema schema;
};

inline TableOfTypes table_of_types(const std::vector<ValueTextCase>& cases) {
  TableOfTypes t;
  for (const ValueTextCase& c : cases) {
    if (t.field_of.count(c.type) != 0) continue;
    const std::string name = "F" + std::to_string(t.field_of.size());
    t.field_of[c.type] = name;
    const auto type = static_cast<vlr::FieldType>(c.shape.type);
    vlr::Field field{.name = name, .type = type, .size = c.shape.size, .decimals = c.shape.decimals};
    const bool only_overlays = type == vlr::FieldType::kBool || type == vlr::FieldType::kMemoReference ||
                               type == vlr::FieldType::kBlobReference || vlr::type_name(type).rfind("TYPE_", 0) == 0;
    if (only_overlays) {
      t.schema.fields.push_back(vlr::Field{.name = "UNDER_" + name, .type = vlr::FieldType::kString, .size = c.shape.size});
      field.over = "UNDER_" + name;
    }
    t.schema.fields.push_back(field);
  }
  return t;
}

}  // namespace vlr::api
