// Names of transaction control files. A commit record names the TCF that
// decides its fate; a group without an explicit TCF uses, for each member,
// the default TCF in the member's own folder, and its commit records carry a
// marker name that stands for "the default TCF beside this data file".
#pragma once

#include <string>

namespace vlr::pagefile {

// Stands, in a commit record, for the default TCF beside the data file.
constexpr const char kDefaultTcfMarker[] = "C:\\vellAnoR.TCF";
// The default TCF's own file name.
constexpr const char kDefaultTcfFileName[] = "vellanor.tcf";

// The folder part of data_file_name (up to and including its last
// backslash or slash; nothing without one) followed by the default TCF's
// file name.
std::string default_tcf_name(const char* data_file_name);

// The TCF a commit record names, for a commit record found in data_file_name.
std::string tcf_named_by(const char* record_name, const char* data_file_name);

// TCF names compare ignoring ASCII case.
bool same_tcf_name(const char* a, const char* b);

}  // namespace vlr::pagefile
