/*
 * Builds filter errors with the position written into the message, and maps their kinds to host
 * error numbers.
 */
#include "filter/filter_error.h"

namespace filter {

host::HostError FilterError::host_error() const {
  switch (fault) {
    case FilterFault::kUnreadableField: return host::HostError::kUnsupportedType;
    case FilterFault::kOutsideRecord: return host::HostError::kInvalidLayout;
    case FilterFault::kNotAnnotated: return host::HostError::kNotSupported;
    case FilterFault::kOutOfMemory: return host::HostError::kOutOfMemory;
    // The faults of the text itself share one host number: syntax, length, depth, labels,
    // subscripts and types differ only in the message.
    default: return host::HostError::kInvalidKeyText;
  }
}

FilterError filter_error(FilterFault fault, std::uint32_t position, const std::string& what) {
  std::string message = position == 0 ? what : "character " + std::to_string(position) + ": " + what;
  return FilterError{fault, position, std::move(message)};
}

}  // namespace filter
