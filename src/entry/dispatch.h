// Which handler each operation reaches: the entry's own handlers and the
// lists the table layer exports, put into one table when the library starts
// and never changed after. A code that no handler takes answers 80.
#pragma once

#include "tables/call.h"

namespace vlr {

Handler find_handler(Op operation);

// Tests stand a handler in for an operation for the length of a scope; the
// installed table itself stays as it is.
class ScopedHandler {
 public:
  ScopedHandler(Op operation, Handler handler);
  ~ScopedHandler();
  ScopedHandler(const ScopedHandler&) = delete;
  ScopedHandler& operator=(const ScopedHandler&) = delete;

 private:
  Op operation_;
  Handler previous_;
};

}  // namespace vlr
