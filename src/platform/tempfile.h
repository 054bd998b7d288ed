// Temporary files made safely: the name comes from a race-free service in
// the temporary folder (TMPDIR, else /tmp), never from a guessable pattern.
#pragma once

#include <string>

#include "platform/win32.h"

namespace platform {

// Creates and opens a new temporary file for reading and writing through the
// _l* calls. On success fills name with its path; on failure answers
// HFILE_ERROR with the error left for GetLastError.
HFILE create_temporary_file(std::string& name);

}  // namespace platform
