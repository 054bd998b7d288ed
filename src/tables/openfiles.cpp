#include "tables/openfiles.h"

#include <strings.h>

#include "pagefile/pagefile.h"
#include "pagefile/sharing.h"

namespace vlr::tables {
namespace {

// The host's access code bits that the operating-system open understands;
// the host's create bit (0x100) is not one of them: a data file holding
// other tables must never be replaced.
constexpr unsigned kOpenFlagsFromAccess = 0xFF;

struct OpenDataFile {
  std::string name;
  pagefile::PageFile* file;
  int users;  // 0: the last table closed while the commit group held the file
  OpenDataFile* next;
};

OpenDataFile* open_files = nullptr;

OpenDataFile** link_to(const pagefile::PageFile* file) {
  OpenDataFile** link = &open_files;
  while (*link != nullptr && (*link)->file != file) link = &(*link)->next;
  return link;
}

int close_entry(OpenDataFile** link) {
  OpenDataFile* entry = *link;
  *link = entry->next;
  int error = pagefile::close_page_file(*entry->file);
  delete entry->file;
  delete entry;
  return error;
}

}  // namespace

SharedOpen share_open(const std::string& file_name, const char* owner_password,
                      unsigned access_code) {
  close_files_left_by_group();
  for (OpenDataFile* entry = open_files; entry != nullptr; entry = entry->next) {
    if (::strcasecmp(entry->name.c_str(), file_name.c_str()) == 0) {
      ++entry->users;
      // An open file is shared only with whoever could open it afresh: a
      // wrong owner password reads the header as garbage there.
      if (!entry->file->os_file().keyed_by(owner_password)) {
        return {entry->file, host::HostError::kNotADataFile};
      }
      return {entry->file, host::HostError::kNone};
    }
  }
  auto* entry = new OpenDataFile{file_name, new pagefile::PageFile(), 1, open_files};
  open_files = entry;
  int error = pagefile::open_page_file(*entry->file, file_name.c_str(), access_code & kOpenFlagsFromAccess,
                             owner_password);
  if (error == 0) error = pagefile::end_access(*entry->file);
  return {entry->file, host::to_host_error(error)};
}

host::HostError share_close(pagefile::PageFile* file) {
  OpenDataFile** link = link_to(file);
  OpenDataFile* entry = *link;
  if (entry == nullptr) return host::HostError::kNone;
  if (entry->users > 1) {
    --entry->users;
    return host::to_host_error(pagefile::end_update(*file));
  }
  // The group commits or abandons the file's changes, so it stays open, and
  // on the list for a table that opens in it again, until the group ends.
  if (file->sharing().group_member) {
    entry->users = 0;
    return host::HostError::kNone;
  }
  return host::to_host_error(close_entry(link));
}

void close_files_left_by_group() {
  for (OpenDataFile** link = &open_files; *link != nullptr;) {
    if ((*link)->users == 0 && !(*link)->file->sharing().group_member) {
      // The group has committed or abandoned whatever the file held.
      static_cast<void>(close_entry(link));
    } else {
      link = &(*link)->next;
    }
  }
}

int share_count(const pagefile::PageFile* file) {
  OpenDataFile* entry = *link_to(file);
  return entry == nullptr ? 0 : entry->users;
}

}  // namespace vlr::tables
