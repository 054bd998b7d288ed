// The operations of a switched file: which go to its remote file, which are
// refused, and what the entry does around those it passes on. The arguments
// each forwarded operation brings are listed in docs/host.md.
#pragma once

#include <optional>

#include "host/remote.h"
#include "tables/call.h"

namespace vlr::entry {

// Runs a call of a switched file that goes to its remote file or is refused
// (80); nullopt for an operation that runs on the driver's own state as for
// any file.
std::optional<host::HostError> run_switched(tables::Call& call, host::RemoteFile* remote);

// Detach of a switched file: passed on when its remote file was found
// (remote), else run here; either way the remote file and its registry
// entry end and the file is no longer switched.
host::HostError detach_switched(tables::Call& call, host::RemoteFile* remote, tables::Handler local_detach);

}  // namespace vlr::entry
