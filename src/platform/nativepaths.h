// Turns a file name written the Windows way into the native path to use.
//
// Backslash and slash both separate folders. A drive prefix such as "C:" is
// replaced by the folder named in the environment variable VLR_DRIVE_C (any
// letter, looked up in capitals) and is dropped when no such variable is
// set. A name that matches no file exactly is then resolved folder by
// folder ignoring ASCII case, as Windows would find it; a part that matches
// nothing keeps the case given, so new files are created as named.
#pragma once

#include <string>

namespace platform {

std::string native_path(const char* windows_name);

// Only the separators and the drive prefix: no look-ups on disk.
std::string native_spelling(const char* windows_name);

}  // namespace platform
