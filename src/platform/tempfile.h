// Temporary files made safely: in the temporary folder (TMPDIR, else
// /tmp), private to the user, and without a name from the start, so that
// nothing is left behind however the process ends, kill -9 and power loss
// included. What goes into one is enciphered by its writer
// (platform/scratchcipher.h).
#pragma once

#include <string>

#include "platform/win32.h"

namespace platform {

// Creates and opens a new temporary file for reading and writing through the
// _l* calls and the file calls. The file is made unnamed (O_TMPFILE), or,
// where the folder's file system cannot, made under a random name and
// unlinked at once: it lives while a handle holds it. On failure answers
// HFILE_ERROR with the error left for GetLastError.
HFILE create_temporary_file();

// A path that opens the open file's bytes while the handle lives (through
// /proc/self/fd), for checks of what reached the disk; empty for a handle
// that names no open file.
std::string open_file_path(HFILE file);

}  // namespace platform
