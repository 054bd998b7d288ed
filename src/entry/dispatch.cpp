#include "entry/dispatch.h"

#include <array>
#include <initializer_list>
#include <span>

#include "entry/forward.h"
#include "entry/handlers.h"
#include "entry/remote.h"
#include "entry/savedstate.h"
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
  for (std::span<const HandlerEntry> list :
       {entry_handlers(), state_handlers(), table_handlers(), access_handlers()}) {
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

bool has_handler(Op operation) { return in_table(operation) && installed()[slot(operation)] != &not_supported; }

namespace {

// Property 29510 is read and set here: it says which service serves the file.
bool names_remote_service(const Call& call) {
  if (call.operation == Op::kSetProperty) return property_number(call, 1) == kRemoteServiceProperty;
  if (call.operation == Op::kFileProperty) return property_number(call, 0) == kRemoteServiceProperty;
  return false;
}

HostError remote_service_name(Call& call) {
  const char* name = call.table == nullptr ? nullptr : call.table->remote_driver;
  call.text = name == nullptr ? "" : name;
  return HostError::kNone;
}

}  // namespace

HostError dispatch_call(Call& call, host::RemoteFile* remote) {
  if (names_remote_service(call)) {
    return call.operation == Op::kSetProperty ? switch_remote(call) : remote_service_name(call);
  }
  if (call.operation == Op::kDetach && (call.file->run_time_bits & kRunTimeRemote) != 0) {
    return detach_switched(call, remote, find_handler(Op::kDetach));
  }
  if (call.remote) {
    if (std::optional<HostError> handled = run_switched(call, remote)) return *handled;
  }
  return find_handler(call.operation)(call);
}

ScopedHandler::ScopedHandler(Op operation, Handler handler)
    : operation_(operation), previous_(stand_ins()[slot(operation)]) {
  stand_ins()[slot(operation)] = handler;
}

ScopedHandler::~ScopedHandler() { stand_ins()[slot(operation_)] = previous_; }

}  // namespace vlr
