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

namespace vlr::entry {
namespace {

using HandlerTable = std::array<tables::Handler, host::kOperationSlots>;

host::HostError not_supported(tables::Call&) { return host::HostError::kNotSupported; }

std::size_t slot(host::Op operation) { return static_cast<std::size_t>(host::code(operation)); }

bool in_table(host::Op operation) {
  return host::code(operation) >= 0 && slot(operation) < host::kOperationSlots;
}

HandlerTable build_table() {
  HandlerTable table{};
  // Filling first means each slot holds a callable handler, so find_handler's result can be called
  // without a null test.
  table.fill(&not_supported);
  for (std::span<const tables::HandlerEntry> list : handler_lists()) {
    for (const tables::HandlerEntry& entry : list) table[slot(entry.operation)] = entry.handler;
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

std::span<const std::span<const tables::HandlerEntry>> handler_lists() {
  static const std::span<const tables::HandlerEntry> lists[] = {
      entry_handlers(), state_handlers(), tables::table_handlers(), tables::access_handlers(), props::property_handlers(),
      build_handlers()};
  return lists;
}

tables::Handler find_handler(host::Op operation) {
  if (!in_table(operation)) return &not_supported;
  if (tables::Handler stand_in = stand_ins()[slot(operation)]) return stand_in;
  return installed()[slot(operation)];
}

bool has_handler(host::Op operation) { return in_table(operation) && installed()[slot(operation)] != &not_supported; }

namespace {

// Setting property 29510 switches the file to a remote service or back.
bool switches_remote_service(const tables::Call& call) {
  return call.operation == host::Op::kSetProperty && props::property_number(call.string(1)) == kRemoteServiceProperty;
}

}  // namespace

host::HostError dispatch_call(tables::Call& call, host::RemoteFile* remote) {
  // Tested before the remote branches, so the property that switches the file back is not itself
  // forwarded.
  if (switches_remote_service(call)) return switch_remote(call);
  if (call.operation == host::Op::kDetach && (call.file->run_time_bits & kRunTimeRemote) != 0) {
    return detach_switched(call, remote, find_handler(host::Op::kDetach));
  }
  if (call.remote) {
    // An empty result means the remote side left the call alone, and it runs on the local handler
    // below.
    if (std::optional<host::HostError> handled = run_switched(call, remote)) return *handled;
  }
  return find_handler(call.operation)(call);
}

ScopedHandler::ScopedHandler(host::Op operation, tables::Handler handler)
    : operation_(operation), previous_(stand_ins()[slot(operation)]) {
  stand_ins()[slot(operation)] = handler;
}

ScopedHandler::~ScopedHandler() { stand_ins()[slot(operation_)] = previous_; }

}  // namespace vlr::entry
