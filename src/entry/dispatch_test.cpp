#include <gtest/gtest.h>

#include <initializer_list>
#include <span>
#include <vector>

#include "entry/handlers.h"
#include "props/handlers.h"
#include "tables/access_handlers.h"
#include "tables/handlers.h"

namespace vlr {
namespace {

// The dispatch table takes each list in turn: an operation two lists claimed
// would quietly go to the later one.
TEST(Dispatch, EveryOperationHasOneHandler) {
  std::vector<int> claims(host::kOperationSlots, 0);
  for (std::span<const HandlerEntry> list :
       {entry_handlers(), table_handlers(), access_handlers(), property_handlers()}) {
    for (const HandlerEntry& entry : list) ++claims[static_cast<std::size_t>(host::code(entry.operation))];
  }
  for (std::size_t code = 0; code < claims.size(); ++code) EXPECT_LE(claims[code], 1) << "operation " << code;
  for (host::Op op : {host::Op::kSetProperty, host::Op::kFileProperty, host::Op::kBlobSetProperty,
                      host::Op::kBlobProperty, host::Op::kSetKeyProperty, host::Op::kKeyProperty}) {
    EXPECT_EQ(claims[static_cast<std::size_t>(host::code(op))], 1) << host::operation_name(op);
  }
}

}  // namespace
}  // namespace vlr
