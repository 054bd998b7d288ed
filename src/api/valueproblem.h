// Why a text or value is refused for a field: the kind, which the library
// turns into its exception type, and the message every user shows.
#pragma once

#include <string>
#include <utility>

namespace vlr::api {

struct ValueProblem {
  enum Kind : unsigned char {
    kNone,        // taken
    kMalformed,   // not a text of the field's type: "12x", "+5", "2024-02-30"
    kOutOfRange,  // a value the field's type or size cannot hold: 70000 in a SHORT, 1.005 in DECIMAL(5,2)
    kTooLong,     // more characters than the field holds
    kNotWritable, // a type without a text form
  };
  Kind kind = kNone;
  std::string message;

  static ValueProblem none() { return {}; }
  static ValueProblem of(Kind kind, std::string message) { return {kind, std::move(message)}; }
  explicit operator bool() const { return kind != kNone; }
};

}  // namespace vlr::api
