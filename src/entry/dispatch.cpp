#include "entry/dispatch.h"

#include <array>
#include <initializer_list>
#include <span>

#include "entry/handlers.h"
#include "props/handlers.h"
#include "tables/access_handlers.h"
#include "tables/handlers.h"

namespace vlr {
namespace {

using HandlerTable = std::array<Handler, host::kOperationSlots>;

HostError not_supported(Call&) { return HostError::kNotSupported; }

std::size_t slot(Op operation) { return static_cast<std::size_t>(host::code(operation)); }

bool in_table(Op operation) {
  return host::code(operation) >= 0 && slot(operation) < host::kOperationSlots;
}

HandlerTable build_table() {
  HandlerTable table{};
  table.fill(&not_supported);
  for (std::span<const HandlerEntry> list : {entry_handlers(), table_handlers(), access_handlers(), property_handlers()}) {
    for (const HandlerEntry& entry : list) table[slot(entry.operation)] = entry.handler;
  }
  return table;
}

const HandlerTable& installed() {
  static const HandlerTable table = build_table();
  return table;
}

// Handlers tests stood in; empty outside a test's scope.
HandlerTable& stand_ins() {
  static HandlerTable table{};
  return table;
}

}  // namespace

Handler find_handler(Op operation) {
  if (!in_table(operation)) return &not_supported;
  if (Handler stand_in = stand_ins()[slot(operation)]) return stand_in;
  return installed()[slot(operation)];
}

ScopedHandler::ScopedHandler(Op operation, Handler handler)
    : operation_(operation), previous_(stand_ins()[slot(operation)]) {
  stand_ins()[slot(operation)] = handler;
}

ScopedHandler::~ScopedHandler() { stand_ins()[slot(operation_)] = previous_; }

}  // namespace vlr
