// The owner password of an encrypted data file, for every command of the
// tool. It comes from the environment variable VLR_OWNER or, when a file
// will not open without one, from a prompt on the terminal (/dev/tty) that
// does not echo; it is asked at most once a run and never taken from the
// command line. It is never printed, and its characters are overwritten
// when the run ends.
#pragma once

#include <functional>
#include <string>

namespace vlrtool {

// What one attempt to open a file with a password made of it.
enum class OwnerAttempt {
  kDone,          // opened, or failed for a reason a password does not change
  kNotADataFile,  // the file reads as no data file: perhaps the wrong password
};

// Runs attempt with each password a run may have until one is kDone:
// VLR_OWNER when it is set, then none, then the password asked on the
// terminal (asked the first time it is needed, then remembered). An empty
// text means no password. Answers the password of the last attempt made,
// which is the one that opened the file when any did.
std::string with_owner(const std::function<OwnerAttempt(const std::string& owner)>& attempt);

// Overwrites the password's characters before it is dropped.
void forget_owner(std::string& password);

}  // namespace vlrtool
