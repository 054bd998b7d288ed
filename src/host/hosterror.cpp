/*
 * Turns host error numbers into words and operating-system failures into host numbers. The enum
 * has int as its underlying type, so a number without an enumerator survives the cast; it then
 * falls through the switch in meaning and comes out as nullptr, which describe_host_error replaces
 * with a general word.
 */
#include "host/hosterror.h"

#include "platform/errors.h"

namespace host {

const char* meaning(HostError error) {
  switch (error) {
    case HostError::kAlreadySet: return "error already reported";
    case HostError::kNone: return "no error";
    case HostError::kTableNotFound: return "table not found";
    case HostError::kAccessDenied: return "access denied";
    case HostError::kOutOfMemory: return "out of memory";
    case HostError::kTableLocked: return "table locked by another process";
    case HostError::kNoRecord: return "no current or further record";
    case HostError::kRecordNotFound: return "record not found";
    case HostError::kNotADataFile: return "not a data file";
    case HostError::kNoDriverState: return "no data file";
    case HostError::kDuplicateKey: return "duplicate key";
    case HostError::kRecordHeld: return "record held by another process";
    case HostError::kNoFileName: return "no file name";
    case HostError::kMismatch: return "declaration does not match the file";
    case HostError::kCreateNotAllowed: return "create not allowed by the declaration";
    case HostError::kInvalidLayout: return "invalid record layout";
    case HostError::kInvalidKeyText: return "invalid key definition";
    case HostError::kNoSavedState: return "no saved state given";
    case HostError::kUnsupportedType: return "unsupported field type";
    case HostError::kNotSupported: return "operation not supported";
    case HostError::kRecordChanged: return "record changed by another process";
    case HostError::kFileError: return "data corruption found";
    case HostError::kBuildStopped: return "build stopped";
    case HostError::kRemoteDriverNotFound: return "remote driver not found";
    case HostError::kRemoteFileNotFound: return "remote file not found";
  }
  // Reached by numbers that match no enumerator, since the switch has no default.
  return nullptr;
}

HostError host_error_of(platform::OsError error) {
  // Windows numbers a sharing violation 32, which is kTableLocked here, so the plain cast below
  // would report a locked table instead of denied access.
  if (error.number() == platform::ERROR_SHARING_VIOLATION) return HostError::kAccessDenied;
  return static_cast<HostError>(error.number());
}

const char* host_error_meaning(int number) { return meaning(static_cast<HostError>(number)); }

std::string describe_host_error(int number) {
  const char* text = host_error_meaning(number);
  // A std::string must not be built from nullptr, hence the test: 5 gives "access denied (5)",
  // while 7, which has no enumerator, gives "error (7)".
  return std::string(text == nullptr ? "error" : text) + " (" + std::to_string(number) + ")";
}

}  // namespace host
