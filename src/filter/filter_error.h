// What went wrong with a filter expression: the kind of fault, where in the
// text it lies and a sentence for the user. Each kind answers the host error
// number that the expression services leave in the host's error state.
#pragma once

#include <cstdint>
#include <string>

#include "host/hosterror.h"

namespace filter {

enum class FilterFault : std::uint8_t {
  kSyntax,           // the text does not follow the language
  kTooLong,          // longer than kMaxFilterLength
  kTooDeep,          // nested deeper than kMaxFilterDepth
  kUnknownField,     // a label that names no field of the record
  kAmbiguousField,   // a label that names more than one field
  kSubscript,        // missing, extra or out-of-bounds array subscripts
  kType,             // a number where a text is needed, or the reverse
  kUnreadableField,  // a field of a type that has no value in a filter
  kOutsideRecord,    // a field that does not lie inside the record buffer
  kNotAnnotated,     // evaluation of an expression whose fields were never resolved
  kOutOfMemory,
};

struct FilterError {
  FilterFault fault = FilterFault::kSyntax;
  std::uint32_t position = 0;  // character of the text, from 1; 0 when none applies
  std::string message;         // "character 7: expected ')' to close '(' at 1, found AND"

  host::HostError host_error() const;
};

// An error at a position of the text; the message is prefixed with it.
FilterError filter_error(FilterFault fault, std::uint32_t position, const std::string& what);

}  // namespace filter
