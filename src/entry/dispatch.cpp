#include "entry/dispatch.h"

#include <array>
#include <initializer_list>
#include <span>

#include "entry/buildhandlers.h"
#include "entry/forward.h"
#include "entry/entry_handlers.h"
#include "entry/remotefiles.h"
#include "props/properties.h"
#include "entry/savedstate.h"
#include "props/property_handlers.h"
#include "tables/access_handlers.h"
#include "tables/table_handlers.h"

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
  for (std::span<const HandlerEntry> list : handler_lists()) {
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

std::span<const std::span<const HandlerEntry>> handler_lists() {
  static const std::span<const HandlerEntry> lists[] = {
      entry_handlers(), state_handlers(), table_handlers(), access_handlers(), property_handlers(),
      build_handlers()};
  return lists;
}

Handler find_handler(Op operation) {
  if (!in_table(operation)) return &not_supported;
  if (Handler stand_in = stand_ins()[slot(operation)]) return stand_in;
  return installed()[slot(operation)];
}

bool has_handler(Op operation) { return in_table(operation) && installed()[slot(operation)] != &not_supported; }

namespace {

// Setting property 29510 switches the file to a remote service or back.
bool switches_remote_service(const Call& call) {
  return call.operation == Op::kSetProperty && property_number(call.string(1)) == kRemoteServiceProperty;
}

}  // namespace

HostError dispatch_call(Call& call, host::RemoteFile* remote) {
  if (switches_remote_service(call)) return switch_remote(call);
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
