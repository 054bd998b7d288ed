// Files served by a remote service. The registry, made when the library
// starts and destroyed when it ends, keeps for each declared file (and host
// thread, for a file with one instance per thread) the service that serves
// it. A switched file's remote file is looked up afresh at the start of each
// call; property 29510 switches a file to a service and back.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/remote.h"
#include "tables/call.h"

namespace vlr::entry {

// The property whose value names the service serving a file.
constexpr int kRemoteServiceProperty = 29510;

// Library start and end.
void create_remote_registry();
void destroy_remote_registry();

struct RemoteLookup {
  host::HostError error = host::HostError::kNone;  // 80 no remote support, 95 no such service, 96 no remote file
  host::RemoteFile* file = nullptr;
};

// The remote file that serves file in this call.
RemoteLookup lookup_remote(HostFCB* file);

// Operation 71 on property 29510 (the value is string 1): switches the file
// to the named service, or back with an empty value.
host::HostError switch_remote(tables::Call& call);

// Ends the file's remote file and forgets its registry entry; the file is
// no longer switched. The remote-in-use flag goes with the last switched
// file.
void forget_remote(HostFCB* file);

// Registry entries now, over every file and thread.
std::size_t remote_registry_size();

}  // namespace vlr::entry
