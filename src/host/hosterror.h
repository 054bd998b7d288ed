// The host's error numbers: what a statement leaves for the program when the
// driver refuses or fails it. Every layer that answers the host speaks in
// these; operating-system numbers and corruption numbers are other spaces
// with their own types and are converted where they meet this one.
#pragma once

#include <string>

#include "platform/oserror.h"

namespace host {

enum class HostError : int {
  kAlreadySet = -1,  // the host's error state already holds the error
  kNone = 0,
  kTableNotFound = 2,
  kAccessDenied = 5,  // sharing violation, lock not obtained, write-only, target exists, write failure
  kOutOfMemory = 8,
  kTableLocked = 32,
  kNoRecord = 33,  // no current record, or no further record
  kRecordNotFound = 35,
  kNotADataFile = 36,
  kNoDriverState = 37,  // no driver state or no data file where one is needed
  kDuplicateKey = 40,
  kRecordHeld = 43,
  kNoFileName = 45,
  kMismatch = 47,  // the declaration does not match the file, or is beyond the driver's limits
  kCreateNotAllowed = 54,
  kInvalidLayout = 75,
  kInvalidKeyText = 76,
  kNoSavedState = 78,
  kUnsupportedType = 79,
  kNotSupported = 80,
  kRecordChanged = 89,
  kFileError = 90,  // data corruption found (with its number), or a file served remotely
  kBuildStopped = 93,
  kRemoteDriverNotFound = 95,
  kRemoteFileNotFound = 96,
};

constexpr int to_int(HostError error) { return static_cast<int>(error); }
// A host error number that arrives as a plain number: from the layers below
// the host interface, which answer host numbers as int, or from the host.
constexpr HostError to_host_error(int number) { return static_cast<HostError>(number); }

// The host's number for an operating-system failure of an open, a write, a
// flush or a lock: a sharing violation is access denied (5); every other
// failure keeps the system's number, which the host shows as it is.
HostError host_error_of(platform::OsError error);

// What the number means, in a few lower-case words ("duplicate key"), or
// nullptr for a number that is not one of the host's.
const char* meaning(HostError error);
// The same for a number a statement answers, which may also be a system
// number the host shows as it is ("disk full" for 112, "no such folder"
// for 3); nullptr for a number that is neither.
const char* host_error_meaning(int number);

// "duplicate key (40)"; a number that is not the host's reads "error (n)".
std::string describe_host_error(int number);

}  // namespace host
