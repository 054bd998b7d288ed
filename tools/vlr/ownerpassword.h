// The owner password of an encrypted data file, for the tool. It comes from
// the environment variable VLR_OWNER or, when that is unset and the input is
// a terminal, from a prompt that does not echo; never from the command line.
// It is never printed.
#pragma once

#include <string>

namespace vlrtool {

// The password to try first: VLR_OWNER, or empty.
std::string owner_from_environment();

// Asks on the terminal without echo; nullopt-like empty answer and false
// when there is no terminal to ask.
bool prompt_owner(std::string& password);

// Overwrites the password's characters before it is dropped.
void forget_owner(std::string& password);

}  // namespace vlrtool
