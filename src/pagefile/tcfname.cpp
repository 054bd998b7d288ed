#include "pagefile/tcfname.h"

namespace vlr::pagefile {

std::string default_tcf_name(const char* data_file_name) {
  // Names reach us the Windows way, but on this platform a slash separates
  // folders just as well as a backslash.
  const char* last_separator = nullptr;
  for (const char* c = data_file_name; *c != '\0'; ++c) {
    if (*c == '\\' || *c == '/') last_separator = c;
  }
  std::string name;
  if (last_separator != nullptr) name.assign(data_file_name, last_separator + 1);
  name += kDefaultTcfFileName;
  return name;
}

std::string tcf_named_by(const char* record_name, const char* data_file_name) {
  if (same_tcf_name(record_name, kDefaultTcfMarker)) return default_tcf_name(data_file_name);
  return record_name;
}

static char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_tcf_name(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (ascii_lower(*a) != ascii_lower(*b)) return false;
    if (*a == '\0') return true;
  }
}

}  // namespace vlr::pagefile
