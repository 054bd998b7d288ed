// A small JSON reader and writer for the library's own texts (schemas).
// Values keep their members in the order read, numbers keep whether they
// were written as integers, and texts are UTF-8. The reader reports the
// line and column of the first fault; the writer indents by two spaces and
// keeps a short array or object on one line.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vlr::api {

class Json {
 public:
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  using Member = std::pair<std::string, Json>;

  Json() = default;
  static Json boolean(bool value);
  static Json integer(std::int64_t value);
  static Json number(double value);
  static Json string(std::string value);
  static Json array();
  static Json object();

  Kind kind() const { return kind_; }
  bool is_integer() const { return kind_ == Kind::kNumber && integral_; }
  bool as_bool() const { return boolean_; }
  std::int64_t as_integer() const { return integer_; }
  double as_number() const { return number_; }
  const std::string& as_string() const { return text_; }
  const std::vector<Json>& items() const { return items_; }
  const std::vector<Member>& members() const { return members_; }
  // The member named name, or nullptr.
  const Json* find(std::string_view name) const;

  Json& push(Json item);                   // for an array
  Json& set(std::string name, Json value);  // for an object, appended in order

  // Text that a reader reads back as an equal value.
  std::string write() const;

 private:
  friend class JsonReader;
  static Json of(Kind kind);
  Kind kind_ = Kind::kNull;
  bool boolean_ = false;
  bool integral_ = false;
  std::int64_t integer_ = 0;
  double number_ = 0;
  std::string text_;
  std::vector<Json> items_;
  std::vector<Member> members_;
};

class JsonSyntaxError : public std::invalid_argument {
 public:
  JsonSyntaxError(const std::string& what, int line, int column)
      : std::invalid_argument(what), line_(line), column_(column) {}
  int line() const { return line_; }
  int column() const { return column_; }

 private:
  int line_;
  int column_;
};

// Reads one value that makes up the whole text (spaces around it aside).
Json parse_json(std::string_view text);

// "text" with the quotes, backslashes and control characters escaped.
std::string json_quote(std::string_view text);

}  // namespace vlr::api
