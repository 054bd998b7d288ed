// Values a program hands to the library: to set a field, to look a record
// up by key, to start a walk at. A Value is a whole number, a floating
// number, a text (UTF-8), raw bytes, a date or a time of day.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "vellanor/export.h"

namespace vlr {
inline namespace v1 VLR_PUBLIC {

using Date = std::chrono::year_month_day;
// A time of day, in the file's unit: hundredths of a second since midnight.
using Time = std::chrono::duration<std::int64_t, std::centi>;

class Value {
 public:
  enum class Kind : std::uint8_t { kNull, kInteger, kReal, kText, kBytes, kDate, kTime };

  // No value: a date or time of 0, a field cleared.
  Value() : kind_(Kind::kNull) {}

  template <std::integral T>
  Value(T value) : kind_(Kind::kInteger), integer_(static_cast<std::int64_t>(value)) {}
  template <std::floating_point T>
  Value(T value) : kind_(Kind::kReal), real_(static_cast<double>(value)) {}
  Value(const char* text) : kind_(Kind::kText), text_(text) {}
  Value(std::string_view text) : kind_(Kind::kText), text_(text) {}
  Value(std::string text) : kind_(Kind::kText), text_(std::move(text)) {}
  Value(Date date) : kind_(Kind::kDate), date_(date) {}
  Value(Time time) : kind_(Kind::kTime), time_(time) {}
  // Raw bytes, taken as they are (a BLOB's content, a group's bytes).
  static Value bytes(std::string_view raw) {
    Value v(raw);
    v.kind_ = Kind::kBytes;
    return v;
  }

  Kind kind() const { return kind_; }
  std::int64_t integer() const { return integer_; }
  double real() const { return real_; }
  const std::string& text() const { return text_; }  // also the bytes
  Date date() const { return date_; }
  Time time() const { return time_; }

 private:
  Kind kind_;
  std::int64_t integer_ = 0;
  double real_ = 0;
  std::string text_;
  Date date_{};
  Time time_{};
};

// A key's value: one Value per component, most significant first. A walk
// may start at fewer (the leading components); a lookup needs them all.
class KeyValue {
 public:
  KeyValue(Value value) : parts_{std::move(value)} {}
  template <std::integral T>
  KeyValue(T value) : parts_{Value(value)} {}
  template <std::floating_point T>
  KeyValue(T value) : parts_{Value(value)} {}
  KeyValue(const char* text) : parts_{Value(text)} {}
  KeyValue(std::string text) : parts_{Value(std::move(text))} {}
  KeyValue(std::string_view text) : parts_{Value(text)} {}
  KeyValue(std::initializer_list<Value> parts) : parts_(parts) {}
  KeyValue(std::vector<Value> parts) : parts_(std::move(parts)) {}

  const std::vector<Value>& parts() const { return parts_; }

 private:
  std::vector<Value> parts_;
};

}  // namespace v1
}  // namespace vlr
