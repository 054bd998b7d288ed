#include "host/filter_error.h"

namespace host {

HostError FilterError::host_error() const {
  switch (fault) {
    case FilterFault::kUnreadableField: return HostError::kUnsupportedType;
    case FilterFault::kOutsideRecord: return HostError::kInvalidLayout;
    case FilterFault::kNotAnnotated: return HostError::kNotSupported;
    case FilterFault::kOutOfMemory: return HostError::kOutOfMemory;
    default: return HostError::kInvalidKeyText;
  }
}

FilterError filter_error(FilterFault fault, std::uint32_t position, const std::string& what) {
  std::string message = position == 0 ? what : "character " + std::to_string(position) + ": " + what;
  return FilterError{fault, position, std::move(message)};
}

}  // namespace host
