// The places where the layers above the entry's own work plug in: closing a
// table, the end-of-operation step, driver strings, remote files and the
// tracing profile. Until a layer installs its hook the default stands: there
// is nothing to close or commit, driver strings and remote files are not
// supported, tracing stays off.
#pragma once

#include "entry/call.h"

namespace vlr {

struct Hooks {
  int (*close_table)(OpenTable* table);    // 0 or a host error
  int (*end_operation)(OpenTable* table);  // deferred commit; 0 or a host error
  int (*driver_string)(Call& call);        // a driver string other than "REGISTER"
  int (*find_remote)(Call& call);          // the remote driver of a file marked remote
  void (*read_trace_profile)(OpenTable* table);
};

Hooks& hooks();

}  // namespace vlr
