// The process's open data files: every table of one data file opened in this
// process shares one PageFile, which lives while any of them is open.
#pragma once

#include <string>

#include "host/hosterror.h"
#include "pagefile/pagefile.h"

namespace vlr::tables {

struct SharedOpen {
  pagefile::PageFile* file = nullptr;  // never nullptr
  host::HostError error = host::HostError::kNone;  // the caller must still share_close
};

// Another user of the entry named file_name (names compared without regard
// to case), or a new entry opening the operating-system file with the
// host's access code and owner password.
SharedOpen share_open(const std::string& file_name, const char* owner_password,
                      unsigned access_code);

// One user fewer; the last closes and frees the PageFile. Answers the close's
// commit error (kNone while other users remain). A file in the commit group
// stays open after its last user, until the group lets it go: its changes
// are the group's to commit or abandon.
host::HostError share_close(pagefile::PageFile* file);

// Closes and frees the files whose last user left while the commit group
// held them, once the group has let them go. Whoever ends the group calls
// it; share_open does too, so none stays open for long.
void close_files_left_by_group();

// How many tables of this process use file (0 when it is not on the list).
int share_count(const pagefile::PageFile* file);

}  // namespace vlr::tables
