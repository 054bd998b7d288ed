// Which handler each operation reaches: the entry's own handlers and the
// lists the table layer exports, put into one table when the library starts
// and never changed after. A code that no handler takes answers 80.
#pragma once

#include <span>

#include "host/remote.h"
#include "tables/call.h"

namespace vlr::entry {

// The handler lists the dispatch table is made of, in the order it takes
// them: a later list's handler would replace an earlier one's.
std::span<const std::span<const tables::HandlerEntry>> handler_lists();

tables::Handler find_handler(host::Op operation);

// Whether the installed table has a handler for the operation: the
// operations the registration record lists are those that do.
bool has_handler(host::Op operation);

// Runs the operation of a call. Setting property 29510 is the entry's
// whatever the file; a call of a switched file (remote, its remote file found for this
// call, or nullptr when none was) is forwarded, refused or run here.
host::HostError dispatch_call(tables::Call& call, host::RemoteFile* remote);

// Tests stand a handler in for an operation for the length of a scope; the
// installed table itself stays as it is.
class ScopedHandler {
 public:
  ScopedHandler(host::Op operation, tables::Handler handler);
  ~ScopedHandler();
  ScopedHandler(const ScopedHandler&) = delete;
  ScopedHandler& operator=(const ScopedHandler&) = delete;

 private:
  host::Op operation_;
  tables::Handler previous_;
};

}  // namespace vlr::entry
