// The profile file that stands for WIN.INI, read by GetProfileIntA and
// GetProfileStringA.
//
// It is the file named by the environment variable VLR_PROFILE, or else
// $HOME/.vellanor/win.ini. A missing or unreadable file holds no keys, so
// every look-up answers its default. The file is read afresh on each call,
// so a change takes effect at once.
//
// Format: "[section]" lines, "key=value" lines, and ';' comment lines.
// Section and key names compare ignoring ASCII case; spaces around names
// and values are dropped, as is one pair of matching quotes around a value.
// Only the first section of a name is searched, and its first key of a name
// counts.
#pragma once

#include <string>

namespace platform {

std::string profile_path();

}  // namespace platform
